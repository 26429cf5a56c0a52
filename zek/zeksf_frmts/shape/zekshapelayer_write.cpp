/*
 * zekshapelayer_write.cpp: the modifying operations of a shapefile layer:
 * features, fields, renaming, synchronisation and the DBF settings.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"

#include <algorithm>
#include <cinttypes>

namespace
{
std::string ToUpper(const char *pszText)
{
    std::string osRet(pszText);
    for (char &ch : osRet)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return osRet;
}

/* Layer geometry type and shape type for the first feature of a layer
 * created without a type; false when the geometry decides nothing. */
bool ChooseFromFirstGeometry(const ZEKGeometry *poGeom,
                             ZEKwkbGeometryType &eLayerType, int &nShapeType)
{
    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    const bool bZ = ZEK_GT_HasZ(eType) != 0;
    const bool bM = ZEK_GT_HasM(eType) != 0;

    if (eFlat == wkbPolyhedralSurface || eFlat == wkbTIN)
    {
        eLayerType = wkbUnknown;
        nShapeType = SHPT_MULTIPATCH;
        return true;
    }
    if (eFlat == wkbGeometryCollection)
    {
        auto poGC = poGeom->toGeometryCollection();
        bool bOK = poGC->getNumGeometries() > 0;
        bool bFoundSurface = false;
        for (int i = 0; bOK && i < poGC->getNumGeometries(); i++)
        {
            const auto eMember =
                ZEK_GT_Flatten(poGC->getGeometryRef(i)->getGeometryType());
            if (eMember == wkbPolyhedralSurface || eMember == wkbTIN)
                bFoundSurface = true;
            else if (eMember != wkbMultiPolygon)
                bOK = false;
        }
        if (bOK && bFoundSurface)
        {
            eLayerType = wkbUnknown;
            nShapeType = SHPT_MULTIPATCH;
            return true;
        }
        return false;
    }

    ZEKwkbGeometryType eBase;
    int nBaseShape;
    switch (eFlat)
    {
        case wkbPoint:
            eBase = wkbPoint;
            nBaseShape = SHPT_POINT;
            break;
        case wkbLineString:
        case wkbMultiLineString:
            eBase = wkbLineString;
            nBaseShape = SHPT_ARC;
            break;
        case wkbPolygon:
        case wkbMultiPolygon:
        case wkbTriangle:
            eBase = wkbPolygon;
            nBaseShape = SHPT_POLYGON;
            break;
        case wkbMultiPoint:
            eBase = wkbMultiPoint;
            nBaseShape = SHPT_MULTIPOINT;
            break;
        default:
            return false;
    }
    /* Point 1 -> 11/21, arc 3 -> 13/23, polygon 5 -> 15/25,
     * multipoint 8 -> 18/28. */
    if (bZ)
    {
        nShapeType = nBaseShape + 10;
        eLayerType = ZEK_GT_SetModifier(eBase, TRUE, bM);
    }
    else if (bM)
    {
        nShapeType = nBaseShape + 20;
        eLayerType = ZEK_GT_SetModifier(eBase, FALSE, TRUE);
    }
    else
    {
        nShapeType = nBaseShape;
        eLayerType = eBase;
    }
    return true;
}
}  // namespace

/************************************************************************/
/*                             BeginUpdate()                            */
/************************************************************************/

bool ZEKShapeLayer::BeginUpdate(const char *pszMethodName)
{
    if (!m_poDS->ExtractArchiveForUpdate())
        return false;
    if (!TouchLayer())
        return false;
    if (!m_bUpdateAccess)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 pszMethodName);
        return false;
    }
    return true;
}

/************************************************************************/
/*                            ResetGeomType()                           */
/************************************************************************/

bool ZEKShapeLayer::ResetGeomType(int nNewGeomType)
{
    if (m_nTotalShapeCount > 0)
        return false;
    if (m_hSHP->fpSHX == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ZEKShapeLayer::ResetGeomType failed: SHX file is closed");
        return false;
    }
    for (SAFile fp : {m_hSHP->fpSHP, m_hSHP->fpSHX})
    {
        unsigned char abyHeader[100] = {};
        const SAOffset nOldPos = m_hSHP->sHooks.FTell(fp);
        if (m_hSHP->sHooks.FSeek(fp, 0, SEEK_SET) != 0 ||
            m_hSHP->sHooks.FRead(abyHeader, 100, 1, fp) != 1)
            return false;
        int32_t nType = nNewGeomType;
        QOX_LSBPTR32(&nType);
        memcpy(abyHeader + 32, &nType, 4);
        if (m_hSHP->sHooks.FSeek(fp, 0, SEEK_SET) != 0 ||
            m_hSHP->sHooks.FWrite(abyHeader, 100, 1, fp) != 1 ||
            m_hSHP->sHooks.FSeek(fp, nOldPos, SEEK_SET) != 0)
            return false;
    }
    m_hSHP->nShapeType = nNewGeomType;
    return true;
}

/************************************************************************/
/*                           ICreateFeature()                           */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!BeginUpdate("CreateFeature"))
        return ZEKERR_FAILURE;

    if (m_hDBF != nullptr &&
        !VUQShapeWriteMoreDataOK(m_hDBF->fp, m_hDBF->nRecordLength))
        return ZEKERR_FAILURE;

    m_bHeaderDirty = true;
    if (CheckForQIX() || CheckForSBN())
        DropSpatialIndex();

    poFeature->SetFID(kShapeNullFID);

    if (m_nTotalShapeCount == 0 &&
        ZEK_GT_Flatten(m_eRequestedGeomType) == wkbUnknown &&
        m_hSHP != nullptr && m_hSHP->nShapeType != SHPT_MULTIPATCH &&
        poFeature->GetGeometryRef() != nullptr)
    {
        ZEKwkbGeometryType eLayerType = wkbUnknown;
        int nShapeType = -1;
        if (ChooseFromFirstGeometry(poFeature->GetGeometryRef(), eLayerType,
                                    nShapeType))
        {
            m_poFeatureDefn->SetGeomType(eLayerType);
            ResetGeomType(nShapeType);
        }
    }

    const ZEKErrorCode eErr = SHPWriteZEKFeature(
        m_hSHP, m_hDBF, m_poFeatureDefn, poFeature, m_osEncoding.c_str(),
        &m_bTruncationWarningEmitted, m_bRewindOnWrite);

    if (m_hSHP != nullptr)
        m_nTotalShapeCount = m_hSHP->nRecords;
    else
        m_nTotalShapeCount = m_hDBF->nRecords;
    return eErr;
}

/************************************************************************/
/*                             ISetFeature()                            */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::ISetFeature(ZEKFeature *poFeature)
{
    if (!BeginUpdate("SetFeature"))
        return ZEKERR_FAILURE;

    const VIntBig nFID = poFeature->GetFID();
    if (nFID < 0 || (m_hSHP != nullptr && nFID >= m_hSHP->nRecords) ||
        (m_hDBF != nullptr && nFID >= m_hDBF->nRecords))
        return ZEKERR_NON_EXISTING_FEATURE;

    m_bHeaderDirty = true;
    if (CheckForQIX() || CheckForSBN())
        DropSpatialIndex();

    unsigned int nOffset = 0;
    unsigned int nSize = 0;
    bool bIsLastRecord = false;
    if (m_hSHP != nullptr)
    {
        nOffset = m_hSHP->panRecOffset[nFID];
        nSize = m_hSHP->panRecSize[nFID];
        bIsLastRecord = nOffset + 8 + nSize == m_hSHP->nFileSize;
    }

    const ZEKErrorCode eErr = SHPWriteZEKFeature(
        m_hSHP, m_hDBF, m_poFeatureDefn, poFeature, m_osEncoding.c_str(),
        &m_bTruncationWarningEmitted, m_bRewindOnWrite);

    if (m_hSHP != nullptr)
    {
        if (bIsLastRecord && m_hSHP->panRecSize[nFID] < nSize)
        {
            VUQFTruncateL(VUQShapeGetFileHandle(m_hSHP->fpSHP),
                          m_hSHP->nFileSize);
        }
        else if (nOffset != m_hSHP->panRecOffset[nFID] ||
                 nSize != m_hSHP->panRecSize[nFID])
        {
            m_bSHPNeedsRepack = true;
            m_eNeedRepack = NormandyState::TRUE_NEEDED;
        }
    }
    return eErr;
}

/************************************************************************/
/*                            DeleteFeature()                           */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::DeleteFeature(VIntBig nFID)
{
    if (!BeginUpdate("DeleteFeature"))
        return ZEKERR_FAILURE;

    if (nFID < 0 || (m_hSHP != nullptr && nFID >= m_hSHP->nRecords))
        return ZEKERR_NON_EXISTING_FEATURE;

    if (m_hDBF == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to delete shape in shapefile with no .dbf file.  "
                 "Deletion is done by marking record deleted in dbf and is "
                 "not supported without a .dbf file.");
        return ZEKERR_FAILURE;
    }
    if (nFID >= m_hDBF->nRecords ||
        DBFIsRecordDeleted(m_hDBF, static_cast<int>(nFID)))
        return ZEKERR_NON_EXISTING_FEATURE;

    if (!DBFMarkRecordDeleted(m_hDBF, static_cast<int>(nFID), TRUE))
        return ZEKERR_FAILURE;

    m_bHeaderDirty = true;
    if (CheckForQIX() || CheckForSBN())
        DropSpatialIndex();
    m_eNeedRepack = NormandyState::TRUE_NEEDED;
    return ZEKERR_NONE;
}

/************************************************************************/
/*                             CreateField()                            */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::CreateField(ZEKFieldDefn *poFieldDefn,
                                        int bApproxOK)
{
    if (!BeginUpdate("CreateField"))
        return ZEKERR_FAILURE;

    bool bDBFJustCreated = false;
    if (m_hDBF == nullptr)
    {
        const std::string osFilename =
            QOXResetExtension(m_osFullName.c_str(), "dbf");
        m_hDBF = DBFCreateLL(osFilename.c_str(), "LDID/87",
                             const_cast<SAHooks *>(VUQShapeGetHooks(FALSE)));
        if (m_hDBF == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to create DBF file `%s'.", osFilename.c_str());
            return ZEKERR_FAILURE;
        }
        m_bHDBFWasNonNULL = true;
        bDBFJustCreated = true;
    }

    if (m_hDBF->nHeaderLength + XBASE_FLDHDR_SZ > 65535)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot add field %s. Header length limit reached "
                 "(max 65535 bytes, 2046 fields).",
                 poFieldDefn->GetNameRef());
        return ZEKERR_FAILURE;
    }

    QOXErrorReset();

    if (m_poFeatureDefn->GetFieldCount() == 255)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Creating a 256th field, but some DBF readers might only "
                 "support 255 fields");
    }

    std::string osFieldName;
    if (!m_osEncoding.empty())
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
        char *pszRecoded = QOXRecode(poFieldDefn->GetNameRef(), QOX_ENC_UTF8,
                                     m_osEncoding.c_str());
        QOXPopErrorHandler();
        osFieldName = pszRecoded;
        QOXFree(pszRecoded);
        if (QOXGetLastErrorType() != QE_None)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to create field name '%s': cannot convert to %s",
                     poFieldDefn->GetNameRef(), m_osEncoding.c_str());
            return ZEKERR_FAILURE;
        }
    }
    else
        osFieldName = poFieldDefn->GetNameRef();

    const int nNameSize = static_cast<int>(osFieldName.size());
    char *pszTmp = QOXScanString(osFieldName.c_str(),
                                 std::min(nNameSize, XBASE_FLDNAME_LEN_WRITE),
                                 TRUE, TRUE);
    char szNewFieldName[XBASE_FLDNAME_LEN_WRITE + 1];
    strncpy(szNewFieldName, pszTmp, XBASE_FLDNAME_LEN_WRITE);
    szNewFieldName[XBASE_FLDNAME_LEN_WRITE] = '\0';
    QOXFree(pszTmp);

    if (m_oSetUCFieldName.empty())
    {
        for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); i++)
            m_oSetUCFieldName.insert(
                ToUpper(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef()));
    }

    bool bFoundFieldName =
        m_oSetUCFieldName.find(ToUpper(szNewFieldName)) !=
        m_oSetUCFieldName.end();

    if (!bApproxOK && (bFoundFieldName ||
                       !EQUAL(szNewFieldName, osFieldName.c_str())))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Failed to add field named '%s'", poFieldDefn->GetNameRef());
        return ZEKERR_FAILURE;
    }

    if (bFoundFieldName)
    {
        int nRenameNum = 1;
        while (bFoundFieldName && nRenameNum < 10)
        {
            QOXsnprintf(szNewFieldName, sizeof(szNewFieldName), "%.8s_%.1d",
                        osFieldName.c_str(), nRenameNum);
            bFoundFieldName =
                m_oSetUCFieldName.find(ToUpper(szNewFieldName)) !=
                m_oSetUCFieldName.end();
            nRenameNum++;
        }
        while (bFoundFieldName && nRenameNum < 100)
        {
            QOXsnprintf(szNewFieldName, sizeof(szNewFieldName), "%.8s%.2d",
                        osFieldName.c_str(), nRenameNum);
            bFoundFieldName =
                m_oSetUCFieldName.find(ToUpper(szNewFieldName)) !=
                m_oSetUCFieldName.end();
            nRenameNum++;
        }
        if (bFoundFieldName)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many field names like '%s' when truncated to %d "
                     "letters for Shapefile format.",
                     poFieldDefn->GetNameRef(), XBASE_FLDNAME_LEN_WRITE);
            return ZEKERR_FAILURE;
        }
    }

    ZEKFieldDefn oModFieldDefn(poFieldDefn);
    if (!EQUAL(osFieldName.c_str(), szNewFieldName))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Normalized/laundered field name: '%s' to '%s'",
                 poFieldDefn->GetNameRef(), szNewFieldName);
        oModFieldDefn.SetName(szNewFieldName);
    }

    char chType = 'C';
    int nWidth = 0;
    int nDecimals = 0;
    switch (oModFieldDefn.GetType())
    {
        case ZFTInteger:
            chType = 'N';
            nWidth = oModFieldDefn.GetWidth();
            if (nWidth == 0)
                nWidth = 9;
            break;
        case ZFTInteger64:
            chType = 'N';
            nWidth = oModFieldDefn.GetWidth();
            if (nWidth == 0)
                nWidth = 18;
            break;
        case ZFTReal:
            chType = 'N';
            nWidth = oModFieldDefn.GetWidth();
            nDecimals = oModFieldDefn.GetPrecision();
            if (nWidth == 0)
            {
                nWidth = 24;
                nDecimals = 15;
            }
            break;
        case ZFTString:
            chType = 'C';
            nWidth = oModFieldDefn.GetWidth();
            if (nWidth == 0)
                nWidth = 80;
            else if (nWidth > 254)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Field %s of width %d truncated to %d.",
                         szNewFieldName, nWidth, 254);
                nWidth = 254;
            }
            break;
        case ZFTDate:
            chType = 'D';
            nWidth = 8;
            break;
        case ZFTDateTime:
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Field %s create as date field, though DateTime "
                     "requested.",
                     szNewFieldName);
            chType = 'D';
            nWidth = 8;
            oModFieldDefn.SetType(ZFTDate);
            break;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Can't create fields of type %s on shapefile layers.",
                     ZEKFieldDefn::GetFieldTypeName(oModFieldDefn.GetType()));
            return ZEKERR_FAILURE;
    }

    oModFieldDefn.SetWidth(std::max(0, nWidth));
    oModFieldDefn.SetPrecision(nDecimals);

    /* The placeholder field written for a table without schema. */
    if (DBFGetFieldCount(m_hDBF) == 1 && m_poFeatureDefn->GetFieldCount() == 0)
        DBFDeleteField(m_hDBF, 0);

    const int iNewField = DBFAddNativeFieldType(m_hDBF, szNewFieldName, chType,
                                                nWidth, nDecimals);
    if (iNewField == -1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Can't create field %s in Shape DBF file, reason unknown.",
                 szNewFieldName);
        return ZEKERR_FAILURE;
    }

    m_oSetUCFieldName.insert(ToUpper(szNewFieldName));
    m_poFeatureDefn->AddFieldDefn(&oModFieldDefn);

    if (bDBFJustCreated)
    {
        for (int i = 0; i < m_nTotalShapeCount; i++)
            DBFWriteNULLAttribute(m_hDBF, i, 0);
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                            TrimTableFile()                           */
/************************************************************************/

void ZEKShapeLayer::TrimTableFile()
{
    if (m_hDBF == nullptr)
        return;
    VUQLFILE *fp = VUQShapeGetFileHandle(m_hDBF->fp);
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nActual = VUQFTellL(fp);
    const vuq_l_offset nExpected =
        static_cast<vuq_l_offset>(m_hDBF->nRecords) * m_hDBF->nRecordLength +
        m_hDBF->nHeaderLength + (m_hDBF->bWriteEndOfFileChar ? 1 : 0);
    if (nActual > nExpected)
    {
        QOXDebug("SHAPE", "Truncating DBF file from %" PRIu64 " to %" PRIu64
                          " bytes",
                 static_cast<uint64_t>(nActual),
                 static_cast<uint64_t>(nExpected));
        VUQFTruncateL(fp, nExpected);
    }
    VUQFSeekL(fp, 0, SEEK_SET);
}

/************************************************************************/
/*                            DeleteField()                             */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::DeleteField(int iField)
{
    if (!BeginUpdate("DeleteField"))
        return ZEKERR_FAILURE;
    if (iField < 0 || iField >= m_poFeatureDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }
    m_oSetUCFieldName.clear();
    if (!DBFDeleteField(m_hDBF, iField))
        return ZEKERR_FAILURE;
    TrimTableFile();
    return m_poFeatureDefn->DeleteFieldDefn(iField);
}

/************************************************************************/
/*                           ReorderFields()                            */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::ReorderFields(int *panMap)
{
    if (!BeginUpdate("ReorderFields"))
        return ZEKERR_FAILURE;
    if (m_poFeatureDefn->GetFieldCount() == 0)
        return ZEKERR_NONE;
    const ZEKErrorCode eErr =
        ZEKCheckPermutation(panMap, m_poFeatureDefn->GetFieldCount());
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!DBFReorderFields(m_hDBF, panMap))
        return ZEKERR_FAILURE;
    return m_poFeatureDefn->ReorderFieldDefns(panMap);
}

/************************************************************************/
/*                           AlterFieldDefn()                           */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::AlterFieldDefn(int iField,
                                           ZEKFieldDefn *poNewFieldDefn,
                                           int nFlags)
{
    if (!BeginUpdate("AlterFieldDefn"))
        return ZEKERR_FAILURE;
    if (iField < 0 || iField >= m_poFeatureDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }

    m_oSetUCFieldName.clear();

    ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
    ZEKFieldType eType = poFieldDefn->GetType();

    char szFieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
    int nWidth = 0;
    int nPrecision = 0;
    DBFGetFieldInfo(m_hDBF, iField, szFieldName, &nWidth, &nPrecision);
    char chNativeType = DBFGetNativeFieldType(m_hDBF, iField);

    if ((nFlags & 2) && poNewFieldDefn->GetType() != poFieldDefn->GetType())
    {
        if (poNewFieldDefn->GetType() == ZFTString)
        {
            chNativeType = 'C';
            eType = ZFTString;
        }
        else if (poFieldDefn->GetType() == ZFTInteger &&
                 poNewFieldDefn->GetType() == ZFTInteger64)
        {
            eType = ZFTInteger64;
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Can only convert to ZFTString");
            return ZEKERR_FAILURE;
        }
    }

    if (nFlags & 1)
    {
        std::string osFieldName;
        if (!m_osEncoding.empty())
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            QOXErrorReset();
            char *pszRecoded =
                QOXRecode(poNewFieldDefn->GetNameRef(), QOX_ENC_UTF8,
                          m_osEncoding.c_str());
            QOXPopErrorHandler();
            osFieldName = pszRecoded;
            QOXFree(pszRecoded);
            if (QOXGetLastErrorType() != QE_None)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to rename field name to '%s': cannot "
                         "convert to %s",
                         poNewFieldDefn->GetNameRef(), m_osEncoding.c_str());
                return ZEKERR_FAILURE;
            }
        }
        else
            osFieldName = poNewFieldDefn->GetNameRef();
        strncpy(szFieldName, osFieldName.c_str(), XBASE_FLDNAME_LEN_READ);
        szFieldName[XBASE_FLDNAME_LEN_READ] = '\0';
    }
    if (nFlags & 4)
    {
        nWidth = poNewFieldDefn->GetWidth();
        nPrecision = poNewFieldDefn->GetPrecision();
    }

    if (!DBFAlterFieldDefn(m_hDBF, iField, szFieldName, chNativeType, nWidth,
                           nPrecision))
        return ZEKERR_FAILURE;

    if (nFlags & 2)
        poFieldDefn->SetType(eType);
    if (nFlags & 1)
        poFieldDefn->SetName(poNewFieldDefn->GetNameRef());
    if (nFlags & 4)
    {
        poFieldDefn->SetWidth(std::max(0, nWidth));
        poFieldDefn->SetPrecision(nPrecision);
        TrimTableFile();
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                               Rename()                               */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::Rename(const char *pszNewName)
{
    if (!TestCapability("Rename"))
        return ZEKERR_FAILURE;

    if (m_poDS->GetLayerByName(pszNewName) != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer %s already exists",
                 pszNewName);
        return ZEKERR_FAILURE;
    }
    if (!m_poDS->ExtractArchiveForUpdate())
        return ZEKERR_FAILURE;

    char **papszFiles = nullptr;
    CollectFileNames(&papszFiles);
    const std::string osDir = QOXGetPath(m_osFullName.c_str());
    std::vector<std::pair<std::string, std::string>> aoRenames;
    for (char **papszIter = papszFiles; papszIter && *papszIter; ++papszIter)
    {
        const std::string osTarget = QOXFormFilename(
            osDir.c_str(), pszNewName, QOXGetExtension(*papszIter));
        VUQStatRecord sStat;
        if (VUQStatL(osTarget.c_str(), &sStat) == 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "File %s already exists",
                     osTarget.c_str());
            QSLDestroy(papszFiles);
            return ZEKERR_FAILURE;
        }
        aoRenames.emplace_back(*papszIter, osTarget);
    }
    QSLDestroy(papszFiles);

    CloseUnderlyingLayer();

    for (const auto &oPair : aoRenames)
    {
        if (VUQRename(oPair.first.c_str(), oPair.second.c_str()) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot rename %s to %s",
                     oPair.first.c_str(), oPair.second.c_str());
            return ZEKERR_FAILURE;
        }
    }

    if (GetSpatialRef() != nullptr)
    {
        auto poGeomFieldDefn = static_cast<ZEKShapeGeomFieldDefn *>(
            m_poFeatureDefn->GetGeomFieldDefn(0));
        poGeomFieldDefn->SetPrjFilename(QOXFormFilename(
            osDir.c_str(), pszNewName,
            QOXGetExtension(poGeomFieldDefn->GetPrjFilename().c_str())));
    }
    m_osFullName = QOXFormFilename(osDir.c_str(), pszNewName,
                                   QOXGetExtension(m_osFullName.c_str()));

    if (!ReopenFileDescriptors())
        return ZEKERR_FAILURE;

    SetDescription(pszNewName);
    m_poFeatureDefn->SetName(pszNewName);
    return ZEKERR_NONE;
}

/************************************************************************/
/*                             SyncToDisk()                             */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::SyncToDisk()
{
    if (!TouchLayer())
        return ZEKERR_FAILURE;

    if (m_bHeaderDirty)
    {
        if (m_hSHP != nullptr)
            SHPWriteHeader(m_hSHP);
        if (m_hDBF != nullptr)
            DBFUpdateHeader(m_hDBF);
        m_bHeaderDirty = false;
    }

    if (m_hSHP != nullptr)
    {
        m_hSHP->sHooks.FFlush(m_hSHP->fpSHP);
        if (m_hSHP->fpSHX != nullptr)
            m_hSHP->sHooks.FFlush(m_hSHP->fpSHX);
    }
    if (m_hDBF != nullptr)
        m_hDBF->sHooks.FFlush(m_hDBF->fp);

    if (m_eNeedRepack == NormandyState::TRUE_NEEDED && m_bAutoRepack)
        Repack();

    return ZEKERR_NONE;
}

/************************************************************************/
/*                        DBF settings from options                     */
/************************************************************************/

void ZEKShapeLayer::SetDBFDate(const char *pszDate)
{
    if (m_hDBF == nullptr || pszDate == nullptr)
        return;
    int nYear = 0, nMonth = 0, nDay = 0;
    if ((sscanf(pszDate, "%04d-%02d-%02d", &nYear, &nMonth, &nDay) == 3 ||
         sscanf(pszDate, "%04d/%02d/%02d", &nYear, &nMonth, &nDay) == 3) &&
        nYear >= 1900 && nYear <= 1900 + 255 && nMonth >= 1 && nMonth <= 12 &&
        nDay >= 1 && nDay <= 31)
    {
        DBFSetLastModifiedDate(m_hDBF, nYear - 1900, nMonth, nDay);
    }
}

void ZEKShapeLayer::SetDBFEndMarker(bool bWrite)
{
    if (m_hDBF != nullptr)
        DBFSetWriteEndOfFileChar(m_hDBF, bWrite);
}
