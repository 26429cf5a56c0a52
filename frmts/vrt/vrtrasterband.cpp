/*
 * vrtrasterband.cpp: what every band of a virtual dataset carries apart
 * from where its pixels come from (type, nodata in three forms, colours,
 * categories, offset and scale, histograms, attribute table, explicit
 * overviews, own mask), read from and written to the common part of the
 * "VRTRasterBand" element. Every setter marks the document dirty.
 */
#include "vrtdataset.h"

#include "voxa_colortable.h"
#include "voxa_pam.h"
#include "voxa_rat.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

QOXString VRTFormatNoDataValue(double dfVal, VOXADataType eDataType)
{
    if (std::isnan(dfVal))
        return "nan";
    if (eDataType == VDT_Float32 && dfVal == -std::numeric_limits<float>::max())
        return "-3.4028234663852886e+38";
    if (eDataType == VDT_Float32 && dfVal == std::numeric_limits<float>::max())
        return "3.4028234663852886e+38";
    return QOXSPrintf("%.16g", dfVal);
}

void VRTAddToFileList(char ***ppapszFileList, int *pnSize, int *pnMaxSize,
                      QOXHashSet *hSetFiles, const char *pszName)
{
    if (*pnSize + 1 >= *pnMaxSize)
    {
        *pnMaxSize = std::max(*pnSize + 2, 2 + 2 * (*pnMaxSize));
        *ppapszFileList = static_cast<char **>(
            QOXRealloc(*ppapszFileList, sizeof(char *) * (*pnMaxSize)));
    }
    (*ppapszFileList)[*pnSize] = QOXStrdup(pszName);
    (*ppapszFileList)[*pnSize + 1] = nullptr;
    QOXHashSetInsert(hSetFiles, (*ppapszFileList)[*pnSize]);
    (*pnSize)++;
}

bool VRTExplicitOverview::ReleaseDataset()
{
    if (poBand == nullptr)
        return false;
    VOXADataset *poOvrDS = poBand->GetDataset();
    poBand = nullptr;
    if (poOvrDS == nullptr)
        return true;
    if (poOvrDS->GetShared())
        VOXAClose(VOXADataset::ToHandle(poOvrDS));
    else
        poOvrDS->Dereference();
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTRasterBand::VRTRasterBand() = default;

void VRTRasterBand::Initialize(int nXSize, int nYSize)
{
    poDS = nullptr;
    nBand = 0;
    eAccess = VA_ReadOnly;
    eDataType = VDT_Byte;
    nRasterXSize = nXSize;
    nRasterYSize = nYSize;
    nBlockXSize = std::min(128, nXSize);
    nBlockYSize = std::min(128, nYSize);
}

VRTRasterBand::~VRTRasterBand()
{
    QOXFree(m_pszUnitType);
    QSLDestroy(m_papszCategoryNames);
    if (m_psSavedHistograms != nullptr)
        QOXDestroyXMLNode(m_psSavedHistograms);
    delete m_poMaskBand;
    delete m_poRAT;
    for (auto &oOvr : m_aoOverviewInfos)
        oOvr.ReleaseDataset();
    delete m_poColorTable;
}

VRTDataset *VRTRasterBand::GetVRTDataset() const
{
    return static_cast<VRTDataset *>(poDS);
}

void VRTRasterBand::SetDirty()
{
    if (poDS != nullptr)
        GetVRTDataset()->SetNeedsFlush();
}

void VRTRasterBand::SetIsMaskBand()
{
    nBand = 0;
    m_bIsMaskBand = TRUE;
}

bool VRTRasterBand::IsMaskBand() const
{
    return m_bIsMaskBand || m_eColorInterp == VCI_AlphaBand;
}

void VRTRasterBand::SetBlockSizeFromOptions(int nBlockXSizeIn,
                                            int nBlockYSizeIn)
{
    if (nBlockXSizeIn > 0)
        nBlockXSize = nBlockXSizeIn;
    if (nBlockYSizeIn > 0)
        nBlockYSize = nBlockYSizeIn;
}

/* ------------------------------------------------------------------------ */
/*      Setters                                                             */
/* ------------------------------------------------------------------------ */

void VRTRasterBand::SetDescription(const char *pszDescription)
{
    SetDirty();
    VOXARasterBand::SetDescription(pszDescription);
}

QOXErr VRTRasterBand::SetMetadata(QSLConstList papszMetadata,
                                  const char *pszDomain)
{
    SetDirty();
    return VOXARasterBand::SetMetadata(papszMetadata, pszDomain);
}

QOXErr VRTRasterBand::SetMetadataItem(const char *pszName,
                                      const char *pszValue,
                                      const char *pszDomain)
{
    SetDirty();
    if (EQUAL(pszName, "HideNoDataValue"))
    {
        m_bHideNoDataValue = pszValue != nullptr && QOXTestBool(pszValue);
        return QE_None;
    }
    return VOXARasterBand::SetMetadataItem(pszName, pszValue, pszDomain);
}

QOXErr VRTRasterBand::SetCategoryNames(char **papszNewNames)
{
    SetDirty();
    QSLDestroy(m_papszCategoryNames);
    m_papszCategoryNames = QSLDuplicate(papszNewNames);
    return QE_None;
}

void VRTRasterBand::ResetNoDataValues()
{
    m_bNoDataValueSet = FALSE;
    m_dfNoDataValue = -10000.0;
    m_bNoDataSetAsInt64 = false;
    m_nNoDataValueInt64 = INT64_MIN;
    m_bNoDataSetAsUInt64 = false;
    m_nNoDataValueUInt64 = UINT64_MAX;
}

QOXErr VRTRasterBand::SetNoDataValue(double dfNewValue)
{
    if (eDataType == VDT_Float32)
        dfNewValue = VOXASnapToFloatMax(dfNewValue);
    ResetNoDataValues();
    m_bNoDataValueSet = TRUE;
    m_dfNoDataValue = dfNewValue;
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::SetNoDataValueAsInt64(int64_t nNewValue)
{
    ResetNoDataValues();
    m_bNoDataSetAsInt64 = true;
    m_nNoDataValueInt64 = nNewValue;
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::SetNoDataValueAsUInt64(uint64_t nNewValue)
{
    ResetNoDataValues();
    m_bNoDataSetAsUInt64 = true;
    m_nNoDataValueUInt64 = nNewValue;
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::DeleteNoDataValue()
{
    ResetNoDataValues();
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::SetColorTable(VOXAColorTable *poTableIn)
{
    delete m_poColorTable;
    m_poColorTable = nullptr;
    if (poTableIn != nullptr)
    {
        m_poColorTable = poTableIn->Clone();
        m_eColorInterp = VCI_PaletteIndex;
    }
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::SetColorInterpretation(VOXAColorInterp eInterpIn)
{
    SetDirty();
    m_eColorInterp = eInterpIn;
    return QE_None;
}

QOXErr VRTRasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poRAT)
{
    delete m_poRAT;
    m_poRAT = poRAT != nullptr ? poRAT->Clone() : nullptr;
    SetDirty();
    return QE_None;
}

QOXErr VRTRasterBand::SetOffset(double dfNewOffset)
{
    SetDirty();
    m_dfOffset = dfNewOffset;
    return QE_None;
}

QOXErr VRTRasterBand::SetScale(double dfNewScale)
{
    SetDirty();
    m_dfScale = dfNewScale;
    return QE_None;
}

QOXErr VRTRasterBand::SetUnitType(const char *pszNewValue)
{
    SetDirty();
    QOXFree(m_pszUnitType);
    m_pszUnitType = pszNewValue != nullptr ? QOXStrdup(pszNewValue) : nullptr;
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Getters                                                             */
/* ------------------------------------------------------------------------ */

char **VRTRasterBand::GetCategoryNames()
{
    return m_papszCategoryNames;
}

double VRTRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (m_bNoDataSetAsInt64)
    {
        if (pbSuccess)
            *pbSuccess = !m_bHideNoDataValue;
        return VOXAGetNoDataValueCastToDouble(m_nNoDataValueInt64);
    }
    if (m_bNoDataSetAsUInt64)
    {
        if (pbSuccess)
            *pbSuccess = !m_bHideNoDataValue;
        return VOXAGetNoDataValueCastToDouble(m_nNoDataValueUInt64);
    }
    if (pbSuccess)
        *pbSuccess = m_bNoDataValueSet && !m_bHideNoDataValue;
    return m_dfNoDataValue;
}

int64_t VRTRasterBand::GetNoDataValueAsInt64(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = FALSE;
    if (eDataType == VDT_UInt64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValueAsUInt64() should be called instead");
        return INT64_MIN;
    }
    if (eDataType != VDT_Int64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValue() should be called instead");
        return INT64_MIN;
    }
    if (pbSuccess)
        *pbSuccess = m_bNoDataSetAsInt64 && !m_bHideNoDataValue;
    return m_nNoDataValueInt64;
}

uint64_t VRTRasterBand::GetNoDataValueAsUInt64(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = FALSE;
    if (eDataType == VDT_Int64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValueAsInt64() should be called instead");
        return UINT64_MAX;
    }
    if (eDataType != VDT_UInt64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValue() should be called instead");
        return UINT64_MAX;
    }
    if (pbSuccess)
        *pbSuccess = m_bNoDataSetAsUInt64 && !m_bHideNoDataValue;
    return m_nNoDataValueUInt64;
}

double VRTRasterBand::GetOffset(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = TRUE;
    return m_dfOffset;
}

double VRTRasterBand::GetScale(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = TRUE;
    return m_dfScale;
}

const char *VRTRasterBand::GetUnitType()
{
    return m_pszUnitType != nullptr ? m_pszUnitType : "";
}

VOXAColorInterp VRTRasterBand::GetColorInterpretation()
{
    return m_eColorInterp;
}

VOXAColorTable *VRTRasterBand::GetColorTable()
{
    return m_poColorTable;
}

VOXARasterAttributeTable *VRTRasterBand::GetDefaultRAT()
{
    return m_poRAT;
}

/* ------------------------------------------------------------------------ */
/*      Masks                                                               */
/* ------------------------------------------------------------------------ */

void VRTRasterBand::SetMaskBand(VRTRasterBand *poMaskBandIn)
{
    delete m_poMaskBand;
    m_poMaskBand = poMaskBandIn;
    m_poMaskBand->SetIsMaskBand();
}

VOXARasterBand *VRTRasterBand::GetMaskBand()
{
    VRTDataset *poGDS = GetVRTDataset();
    if (poGDS != nullptr && poGDS->GetDatasetMaskBand() != nullptr)
        return poGDS->GetDatasetMaskBand();
    if (m_poMaskBand != nullptr)
        return m_poMaskBand;
    return VOXARasterBand::GetMaskBand();
}

int VRTRasterBand::GetMaskFlags()
{
    VRTDataset *poGDS = GetVRTDataset();
    if (poGDS != nullptr && poGDS->GetDatasetMaskBand() != nullptr)
        return VMF_PER_DATASET;
    if (m_poMaskBand != nullptr)
        return 0;
    return VOXARasterBand::GetMaskFlags();
}

QOXErr VRTRasterBand::CreateMaskBand(int nFlagsIn)
{
    VRTDataset *poGDS = GetVRTDataset();
    if (poGDS != nullptr && poGDS->GetDatasetMaskBand() != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create mask band at raster band level when a "
                 "dataset mask band already exists.");
        return QE_Failure;
    }
    if (m_poMaskBand != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This VRT band has already a mask band");
        return QE_Failure;
    }
    if ((nFlagsIn & VMF_PER_DATASET) != 0 && poGDS != nullptr)
        return poGDS->CreateMaskBand(nFlagsIn);

    SetMaskBand(new VRTSourcedRasterBand(poGDS, 0));
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Copy of the common information                                      */
/* ------------------------------------------------------------------------ */

QOXErr VRTRasterBand::CopyCommonInfoFrom(VOXARasterBand *poSrcBand)
{
    SetMetadata(poSrcBand->GetMetadata());
    for (const char *pszItem : {"NBITS", "PIXELTYPE"})
        SetMetadataItem(pszItem,
                        poSrcBand->GetMetadataItem(pszItem, "IMAGE_STRUCTURE"),
                        "IMAGE_STRUCTURE");
    SetColorTable(poSrcBand->GetColorTable());
    SetColorInterpretation(poSrcBand->GetColorInterpretation());
    if (strlen(poSrcBand->GetDescription()) > 0)
        SetDescription(poSrcBand->GetDescription());

    VOXACopyNoDataValue(this, poSrcBand);
    SetOffset(poSrcBand->GetOffset());
    SetScale(poSrcBand->GetScale());
    SetCategoryNames(poSrcBand->GetCategoryNames());
    if (!EQUAL(poSrcBand->GetUnitType(), ""))
        SetUnitType(poSrcBand->GetUnitType());

    VOXARasterAttributeTable *poRAT = poSrcBand->GetDefaultRAT();
    if (poRAT != nullptr &&
        static_cast<int64_t>(poRAT->GetColumnCount()) * poRAT->GetRowCount() <
            1024 * 1024)
        SetDefaultRAT(poRAT);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Reading the element                                                 */
/* ------------------------------------------------------------------------ */

QOXErr VRTRasterBand::XMLInit(const QOXXMLNode *psTree,
                              const char *pszVRTPath,
                              VRTSharedSourceMap &oMap)
{
    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psTree);
    if (psTree == nullptr || psTree->eNodeType != QXT_Element ||
        !EQUAL(psTree->pszValue, "VRTRasterBand"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid node passed to VRTRasterBand::XMLInit().");
        return QE_Failure;
    }

    if (const char *pszBand = QOXGetXMLValue(psNode, "band", nullptr))
    {
        if (atoi(pszBand) != nBand)
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid band number. Got %s, expected %d. Ignoring "
                     "provided one, and using %d instead",
                     pszBand, nBand, nBand);
    }

    if (const char *pszDataType = QOXGetXMLValue(psNode, "dataType", nullptr))
    {
        eDataType = VOXAGetDataTypeByName(pszDataType);
        if (eDataType == VDT_Unknown)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid dataType = %s",
                     pszDataType);
            return QE_Failure;
        }
    }

    if (const char *pszBlockXSize =
            QOXGetXMLValue(psNode, "blockXSize", nullptr))
    {
        const int nVal = atoi(pszBlockXSize);
        if (nVal >= 32 && nVal <= 16384)
            nBlockXSize = nVal;
    }
    if (const char *pszBlockYSize =
            QOXGetXMLValue(psNode, "blockYSize", nullptr))
    {
        const int nVal = atoi(pszBlockYSize);
        if (nVal >= 32 && nVal <= 16384)
            nBlockYSize = nVal;
    }

    oMDMD.XMLInit(psTree, TRUE);

    SetDescription(QOXGetXMLValue(psNode, "Description", ""));

    if (const char *pszNoData = QOXGetXMLValue(psNode, "NoDataValue", nullptr))
    {
        if (eDataType == VDT_Int64)
            SetNoDataValueAsInt64(static_cast<int64_t>(
                std::strtoll(pszNoData, nullptr, 10)));
        else if (eDataType == VDT_UInt64)
            SetNoDataValueAsUInt64(static_cast<uint64_t>(
                std::strtoull(pszNoData, nullptr, 10)));
        else
            SetNoDataValue(QOXAtofM(pszNoData));
    }

    if (const char *pszHide =
            QOXGetXMLValue(psNode, "HideNoDataValue", nullptr))
        m_bHideNoDataValue = QOXTestBool(pszHide);

    SetUnitType(QOXGetXMLValue(psNode, "UnitType", nullptr));
    SetOffset(QOXAtof(QOXGetXMLValue(psNode, "Offset", "0.0")));
    SetScale(QOXAtof(QOXGetXMLValue(psNode, "Scale", "1.0")));

    if (const char *pszInterp = QOXGetXMLValue(psNode, "ColorInterp", nullptr))
        SetColorInterpretation(VOXAGetColorInterpretationByName(pszInterp));

    if (const QOXXMLNode *psCategories =
            QOXGetXMLNode(psNode, "CategoryNames"))
    {
        QSLDestroy(m_papszCategoryNames);
        m_papszCategoryNames = nullptr;
        QOXStringList aosNames;
        for (const QOXXMLNode *psEntry = psCategories->psFirstChild;
             psEntry != nullptr; psEntry = psEntry->psNextSibling)
        {
            if (psEntry->eNodeType != QXT_Element ||
                !EQUAL(psEntry->pszValue, "Category"))
                continue;
            if (psEntry->psFirstChild == nullptr)
                aosNames.AddString("");
            else if (psEntry->psFirstChild->eNodeType == QXT_Text)
                aosNames.AddString(psEntry->psFirstChild->pszValue);
        }
        m_papszCategoryNames = aosNames.StealList();
    }

    if (const QOXXMLNode *psColorTable = QOXGetXMLNode(psNode, "ColorTable"))
    {
        VOXAColorTable oTable(VPI_RGB);
        int iEntry = 0;
        for (const QOXXMLNode *psEntry = psColorTable->psFirstChild;
             psEntry != nullptr; psEntry = psEntry->psNextSibling)
        {
            if (psEntry->eNodeType != QXT_Element ||
                !EQUAL(psEntry->pszValue, "Entry"))
                continue;
            VOXAColorEntry sCEntry;
            sCEntry.component1 = static_cast<short>(
                atoi(QOXGetXMLValue(psEntry, "c1", "0")));
            sCEntry.component2 = static_cast<short>(
                atoi(QOXGetXMLValue(psEntry, "c2", "0")));
            sCEntry.component3 = static_cast<short>(
                atoi(QOXGetXMLValue(psEntry, "c3", "0")));
            sCEntry.component4 = static_cast<short>(
                atoi(QOXGetXMLValue(psEntry, "c4", "255")));
            oTable.SetColorEntry(iEntry++, &sCEntry);
        }
        SetColorTable(&oTable);
    }

    if (const QOXXMLNode *psRAT =
            QOXGetXMLNode(psNode, "VOXARasterAttributeTable"))
    {
        delete m_poRAT;
        auto poRAT = new VOXADefaultRasterAttributeTable();
        poRAT->XMLInit(psRAT, "");
        m_poRAT = poRAT;
    }

    if (const QOXXMLNode *psHist = QOXGetXMLNode(psNode, "Histograms"))
    {
        if (m_psSavedHistograms != nullptr)
            QOXDestroyXMLNode(m_psSavedHistograms);
        QOXXMLNode *psNext = psHist->psNextSibling;
        const_cast<QOXXMLNode *>(psHist)->psNextSibling = nullptr;
        m_psSavedHistograms = QOXCloneXMLTree(psHist);
        const_cast<QOXXMLNode *>(psHist)->psNextSibling = psNext;
    }

    for (const QOXXMLNode *psChild = psTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element ||
            !EQUAL(psChild->pszValue, "Overview"))
            continue;
        QOXXMLNode *psOvr = const_cast<QOXXMLNode *>(psChild);
        QOXXMLNode *psFileNameNode = QOXGetXMLNode(psOvr, "SourceFilename");
        const char *pszFilename =
            psFileNameNode != nullptr
                ? QOXGetXMLValue(psFileNameNode, nullptr, nullptr)
                : nullptr;
        if (pszFilename == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Missing <SourceFilename> element in Overview.");
            return QE_Failure;
        }
        if (STARTS_WITH_CI(pszFilename, "MEM:::") && pszVRTPath != nullptr &&
            !QOXTestBool(QOXGetConfigOption("VRT_ALLOW_MEM_DRIVER", "NO")))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "<SourceFilename> points to a MEM dataset, which is "
                     "rather suspect! If you know what you are doing, define "
                     "the VRT_ALLOW_MEM_DRIVER configuration option to YES");
            return QE_Failure;
        }

        VRTExplicitOverview oOvr;
        if (pszVRTPath != nullptr &&
            atoi(QOXGetXMLValue(psFileNameNode, "relativetoVRT", "0")))
            oOvr.osFilename =
                QOXProjectRelativeFilename(pszVRTPath, pszFilename);
        else
            oOvr.osFilename = pszFilename;
        oOvr.nBand = atoi(QOXGetXMLValue(psOvr, "SourceBand", "1"));
        m_aoOverviewInfos.push_back(oOvr);
    }

    if (const QOXXMLNode *psMaskBandNode = QOXGetXMLNode(psNode, "MaskBand"))
    {
        const QOXXMLNode *psBandTree = nullptr;
        for (const QOXXMLNode *psChild = psMaskBandNode->psFirstChild;
             psChild != nullptr; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType == QXT_Element &&
                EQUAL(psChild->pszValue, "VRTRasterBand"))
            {
                psBandTree = psChild;
                break;
            }
        }
        VRTDataset *poGDS = GetVRTDataset();
        if (psBandTree != nullptr && poGDS != nullptr &&
            poGDS->GetDatasetMaskBand() != nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Illegal mask band at raster band level when a dataset "
                     "mask band already exists.");
        }
        else if (psBandTree != nullptr)
        {
            const char *pszSubclass = QOXGetXMLValue(
                const_cast<QOXXMLNode *>(psBandTree), "subclass",
                "VRTSourcedRasterBand");
            VRTRasterBand *poMaskBand = nullptr;
            if (EQUAL(pszSubclass, "VRTSourcedRasterBand"))
                poMaskBand = new VRTSourcedRasterBand(poGDS, 0);
            else if (EQUAL(pszSubclass, "VRTRawRasterBand"))
                poMaskBand = new VRTRawRasterBand(poGDS, 0);
            else if (EQUAL(pszSubclass, "VRTDerivedRasterBand"))
                poMaskBand = new VRTDerivedRasterBand(poGDS, 0);
            else
                QOXError(QE_Failure, QOXE_Generic,
                         "VRTRasterBand of unrecognized subclass '%s'.",
                         pszSubclass);
            if (poMaskBand != nullptr)
            {
                if (poMaskBand->XMLInit(psBandTree, pszVRTPath, oMap) ==
                    QE_None)
                    SetMaskBand(poMaskBand);
                else
                    delete poMaskBand;
            }
        }
    }

    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Writing the element                                                 */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "VRTRasterBand");

    QOXAddXMLAttributeAndValue(psTree, "dataType",
                               VOXAGetDataTypeName(eDataType));
    if (nBand > 0)
        QOXAddXMLAttributeAndValue(psTree, "band", QOXSPrintf("%d", nBand));
    if (nBlockXSize != 128 && nBlockXSize != nRasterXSize)
        QOXAddXMLAttributeAndValue(psTree, "blockXSize",
                                   QOXSPrintf("%d", nBlockXSize));
    if (nBlockYSize != 128 && nBlockYSize != nRasterYSize)
        QOXAddXMLAttributeAndValue(psTree, "blockYSize",
                                   QOXSPrintf("%d", nBlockYSize));

    if (QOXXMLNode *psMD = oMDMD.Serialize())
        QOXAddXMLChild(psTree, psMD);

    if (strlen(GetDescription()) > 0)
        QOXCreateXMLElementAndValue(psTree, "Description", GetDescription());

    if (m_bNoDataValueSet)
        QOXCreateXMLElementAndValue(
            psTree, "NoDataValue",
            VRTFormatNoDataValue(m_dfNoDataValue, eDataType).c_str());
    else if (m_bNoDataSetAsInt64)
        QOXCreateXMLElementAndValue(
            psTree, "NoDataValue",
            QOXSPrintf("%" PRId64, m_nNoDataValueInt64));
    else if (m_bNoDataSetAsUInt64)
        QOXCreateXMLElementAndValue(
            psTree, "NoDataValue",
            QOXSPrintf("%" PRIu64, m_nNoDataValueUInt64));

    if (m_bHideNoDataValue)
        QOXCreateXMLElementAndValue(psTree, "HideNoDataValue", "1");

    if (m_pszUnitType != nullptr)
        QOXCreateXMLElementAndValue(psTree, "UnitType", m_pszUnitType);
    if (m_dfOffset != 0.0)
        QOXCreateXMLElementAndValue(psTree, "Offset",
                                    QOXSPrintf("%.16g", m_dfOffset));
    if (m_dfScale != 1.0)
        QOXCreateXMLElementAndValue(psTree, "Scale",
                                    QOXSPrintf("%.16g", m_dfScale));
    if (m_eColorInterp != VCI_Undefined)
        QOXCreateXMLElementAndValue(
            psTree, "ColorInterp",
            VOXAGetColorInterpretationName(m_eColorInterp));

    if (m_papszCategoryNames != nullptr)
    {
        QOXXMLNode *psCT_XML =
            QOXCreateXMLNode(psTree, QXT_Element, "CategoryNames");
        for (int iEntry = 0; m_papszCategoryNames[iEntry] != nullptr;
             ++iEntry)
            QOXCreateXMLElementAndValue(psCT_XML, "Category",
                                        m_papszCategoryNames[iEntry]);
    }

    if (m_psSavedHistograms != nullptr)
        QOXAddXMLChild(psTree, QOXCloneXMLTree(m_psSavedHistograms));

    if (m_poColorTable != nullptr)
    {
        QOXXMLNode *psCT_XML =
            QOXCreateXMLNode(psTree, QXT_Element, "ColorTable");
        for (int iEntry = 0; iEntry < m_poColorTable->GetColorEntryCount();
             ++iEntry)
        {
            /* Tables of another palette kind are written through their
             * RGB form when they have one, else as given. */
            VOXAColorEntry sEntry;
            if (!m_poColorTable->GetColorEntryAsRGB(iEntry, &sEntry))
                sEntry = *m_poColorTable->GetColorEntry(iEntry);
            QOXXMLNode *psEntry_XML =
                QOXCreateXMLNode(psCT_XML, QXT_Element, "Entry");
            QOXAddXMLAttributeAndValue(psEntry_XML, "c1",
                                       QOXSPrintf("%d", sEntry.component1));
            QOXAddXMLAttributeAndValue(psEntry_XML, "c2",
                                       QOXSPrintf("%d", sEntry.component2));
            QOXAddXMLAttributeAndValue(psEntry_XML, "c3",
                                       QOXSPrintf("%d", sEntry.component3));
            QOXAddXMLAttributeAndValue(psEntry_XML, "c4",
                                       QOXSPrintf("%d", sEntry.component4));
        }
    }

    if (m_poRAT != nullptr)
    {
        if (QOXXMLNode *psSerializedRAT = m_poRAT->Serialize())
            QOXAddXMLChild(psTree, psSerializedRAT);
    }

    for (const auto &oOvr : m_aoOverviewInfos)
    {
        QOXXMLNode *psOVR_XML =
            QOXCreateXMLNode(psTree, QXT_Element, "Overview");
        int bRelativeToVRT = FALSE;
        const char *pszFilename = oOvr.osFilename.c_str();
        VUQStatRecord sStat;
        if (VUQStatExL(pszFilename, &sStat, VUQ_STAT_EXISTS_FLAG) == 0 &&
            pszVRTPath != nullptr)
            pszFilename = QOXExtractRelativePath(pszVRTPath, pszFilename,
                                                 &bRelativeToVRT);
        QOXXMLNode *psFilename = QOXCreateXMLElementAndValue(
            psOVR_XML, "SourceFilename", pszFilename);
        QOXAddXMLAttributeAndValue(psFilename, "relativeToVRT",
                                   bRelativeToVRT ? "1" : "0");
        QOXCreateXMLElementAndValue(psOVR_XML, "SourceBand",
                                    QOXSPrintf("%d", oOvr.nBand));
    }

    if (m_poMaskBand != nullptr)
    {
        if (QOXXMLNode *psBandTree = m_poMaskBand->SerializeToXML(pszVRTPath))
        {
            QOXXMLNode *psMaskBandElement =
                QOXCreateXMLNode(psTree, QXT_Element, "MaskBand");
            QOXAddXMLChild(psMaskBandElement, psBandTree);
        }
    }

    return psTree;
}

/* ------------------------------------------------------------------------ */
/*      File list and dependent datasets                                    */
/* ------------------------------------------------------------------------ */

void VRTRasterBand::GetFileList(char ***ppapszFileList, int *pnSize,
                                int *pnMaxSize, QOXHashSet *hSetFiles)
{
    for (const auto &oOvr : m_aoOverviewInfos)
    {
        const char *pszFilename = oOvr.osFilename.c_str();
        VUQStatRecord sStat;
        if (VUQStatL(pszFilename, &sStat) != 0)
            return;
        if (QOXHashSetLookup(hSetFiles, pszFilename) != nullptr)
            return;
        VRTAddToFileList(ppapszFileList, pnSize, pnMaxSize, hSetFiles,
                         pszFilename);
    }
}

int VRTRasterBand::CloseDependentDatasets()
{
    int bRet = FALSE;
    for (auto &oOvr : m_aoOverviewInfos)
    {
        if (oOvr.ReleaseDataset())
            bRet = TRUE;
    }
    return bRet;
}

/* ------------------------------------------------------------------------ */
/*      Overviews                                                           */
/* ------------------------------------------------------------------------ */

int VRTRasterBand::GetOverviewCount()
{
    VRTDataset *poVRTDS = GetVRTDataset();
    if (poVRTDS == nullptr || !poVRTDS->AreOverviewsEnabled())
        return 0;

    if (!m_aoOverviewInfos.empty())
        return static_cast<int>(m_aoOverviewInfos.size());

    const int nOverviewCount = VOXARasterBand::GetOverviewCount();
    if (nOverviewCount)
        return nOverviewCount;

    const auto &apoOverviews = poVRTDS->GetImplicitOverviews();
    if (apoOverviews.empty())
    {
        VOXARecursionDepthGuard oGuard("VRTRasterBand::GetOverviewCount");
        VOXARecursionDepthGuard oGuard2(oGuard, poVRTDS->GetDescription());
        if (oGuard.GetCallDepth() >= 32 || oGuard2.GetCallDepth() >= 2)
        {
            QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
            return 0;
        }
        poVRTDS->BuildVirtualOverviews();
    }
    if (!apoOverviews.empty() && apoOverviews[0] != nullptr)
        return static_cast<int>(apoOverviews.size());
    return 0;
}

VOXARasterBand *VRTRasterBand::GetOverview(int iOverview)
{
    if (m_aoOverviewInfos.empty())
    {
        if (VOXARasterBand *poRet = VOXARasterBand::GetOverview(iOverview))
            return poRet;

        VRTDataset *poVRTDS = GetVRTDataset();
        if (poVRTDS == nullptr)
            return nullptr;
        poVRTDS->BuildVirtualOverviews();
        const auto &apoOverviews = poVRTDS->GetImplicitOverviews();
        if (!apoOverviews.empty() && apoOverviews[0] != nullptr &&
            iOverview >= 0 &&
            iOverview < static_cast<int>(apoOverviews.size()))
        {
            VOXARasterBand *poOvrBand =
                apoOverviews[iOverview]->GetRasterBand(nBand ? nBand : 1);
            if (m_bIsMaskBand && poOvrBand != nullptr)
                return poOvrBand->GetMaskBand();
            return poOvrBand;
        }
        return nullptr;
    }

    if (iOverview < 0 ||
        iOverview >= static_cast<int>(m_aoOverviewInfos.size()))
        return nullptr;

    VRTExplicitOverview &oOvr = m_aoOverviewInfos[iOverview];
    if (oOvr.poBand == nullptr && !oOvr.bTriedToOpen)
    {
        oOvr.bTriedToOpen = true;
        const bool bSetStdin =
            QOXGetConfigOption("QOX_ALLOW_VUQSTDIN", nullptr) == nullptr;
        if (bSetStdin)
            QOXSetThreadLocalConfigOption("QOX_ALLOW_VUQSTDIN", "NO");
        VOXADataset *poSrcDS = VOXADataset::FromHandle(
            VOXAOpenShared(oOvr.osFilename.c_str(), VA_ReadOnly));
        if (bSetStdin)
            QOXSetThreadLocalConfigOption("QOX_ALLOW_VUQSTDIN", nullptr);
        if (poSrcDS == nullptr)
            return nullptr;
        if (poSrcDS == poDS)
        {
            QOXError(QE_Failure, QOXE_Generic, "Recursive opening attempt");
            VOXAClose(VOXADataset::ToHandle(poSrcDS));
            return nullptr;
        }
        if (oOvr.nBand >= 1 && oOvr.nBand <= poSrcDS->GetRasterCount())
            oOvr.poBand = poSrcDS->GetRasterBand(oOvr.nBand);
        if (oOvr.poBand == nullptr)
            VOXAClose(VOXADataset::ToHandle(poSrcDS));
    }
    return oOvr.poBand;
}

/* ------------------------------------------------------------------------ */
/*      Histograms                                                          */
/* ------------------------------------------------------------------------ */

QOXErr VRTRasterBand::GetHistogram(double dfMin, double dfMax, int nBuckets,
                                   uint64_t *panHistogram,
                                   int bIncludeOutOfRange, int bApproxOK,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    if (m_psSavedHistograms != nullptr)
    {
        QOXXMLNode *psHistItem =
            PamFindMatchingHistogram(m_psSavedHistograms, dfMin, dfMax,
                                     nBuckets, bIncludeOutOfRange, bApproxOK);
        if (psHistItem != nullptr)
        {
            uint64_t *panTempHist = nullptr;
            if (PamParseHistogram(psHistItem, &dfMin, &dfMax, &nBuckets,
                                  &panTempHist, &bIncludeOutOfRange,
                                  &bApproxOK))
            {
                memcpy(panHistogram, panTempHist,
                       sizeof(uint64_t) * nBuckets);
                VUQFree(panTempHist);
                return QE_None;
            }
        }
    }

    const QOXErr eErr = VOXARasterBand::GetHistogram(
        dfMin, dfMax, nBuckets, panHistogram, bIncludeOutOfRange, bApproxOK,
        pfnProgress, pProgressData);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psHistItem = PamHistogramToXMLTree(
        dfMin, dfMax, nBuckets, panHistogram, bIncludeOutOfRange, bApproxOK);
    if (psHistItem != nullptr)
    {
        SetDirty();
        if (m_psSavedHistograms == nullptr)
            m_psSavedHistograms =
                QOXCreateXMLNode(nullptr, QXT_Element, "Histograms");
        QOXAddXMLChild(m_psSavedHistograms, psHistItem);
    }
    return QE_None;
}

QOXErr VRTRasterBand::SetDefaultHistogram(double dfMin, double dfMax,
                                          int nBuckets,
                                          uint64_t *panHistogram)
{
    QOXXMLNode *psNode = PamFindMatchingHistogram(
        m_psSavedHistograms, dfMin, dfMax, nBuckets, TRUE, TRUE);
    if (psNode != nullptr)
    {
        QOXRemoveXMLChild(m_psSavedHistograms, psNode);
        QOXDestroyXMLNode(psNode);
    }

    QOXXMLNode *psHistItem = PamHistogramToXMLTree(
        dfMin, dfMax, nBuckets, panHistogram, TRUE, FALSE);
    if (psHistItem == nullptr)
        return QE_Failure;

    SetDirty();
    if (m_psSavedHistograms == nullptr)
        m_psSavedHistograms =
            QOXCreateXMLNode(nullptr, QXT_Element, "Histograms");
    psHistItem->psNextSibling = m_psSavedHistograms->psFirstChild;
    m_psSavedHistograms->psFirstChild = psHistItem;
    return QE_None;
}

QOXErr VRTRasterBand::GetDefaultHistogram(double *pdfMin, double *pdfMax,
                                          int *pnBuckets,
                                          uint64_t **ppanHistogram, int bForce,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    if (m_psSavedHistograms != nullptr)
    {
        for (QOXXMLNode *psXMLHist = m_psSavedHistograms->psFirstChild;
             psXMLHist != nullptr; psXMLHist = psXMLHist->psNextSibling)
        {
            if (psXMLHist->eNodeType != QXT_Element ||
                !EQUAL(psXMLHist->pszValue, "HistItem"))
                continue;
            int bIncludeOutOfRange = FALSE;
            int bApprox = FALSE;
            if (PamParseHistogram(psXMLHist, pdfMin, pdfMax, pnBuckets,
                                  ppanHistogram, &bIncludeOutOfRange,
                                  &bApprox))
                return QE_None;
            return QE_Failure;
        }
    }
    return VOXARasterBand::GetDefaultHistogram(pdfMin, pdfMax, pnBuckets,
                                               ppanHistogram, bForce,
                                               pfnProgress, pProgressData);
}
