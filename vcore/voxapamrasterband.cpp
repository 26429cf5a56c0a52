/*
 * voxapamrasterband.cpp: the auxiliary-metadata band base. The band keeps
 * description, nodata (double, signed and unsigned 64-bit forms), colour
 * table and interpretation, unit, category names, offset and scale,
 * histograms and an attribute table in its auxiliary state, which the
 * parent dataset saves in its ".aux.xml" side file. Bands without such a
 * parent (in-memory bands) keep the same state in memory only.
 */

#include "voxa_pam.h"

#include "voxa_colortable.h"
#include "voxa_rat.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

VOXARasterBandPamInfo::~VOXARasterBandPamInfo()
{
    delete colorTable;
    VUQFree(unitType);
    QSLDestroy(categoryNames);
    if (savedHistograms != nullptr)
        QOXDestroyXMLNode(savedHistograms);
    delete defaultRAT;
}

VOXAPamRasterBand::VOXAPamRasterBand()
{
    SetMOFlags(GetMOFlags() | MO_PAM_CLASS);
}

VOXAPamRasterBand::VOXAPamRasterBand(int bForceCachedIOIn)
    : VOXARasterBand(bForceCachedIOIn)
{
    SetMOFlags(GetMOFlags() | MO_PAM_CLASS);
}

VOXAPamRasterBand::~VOXAPamRasterBand()
{
    PamClear();
}

/* ------------------------------------------------------------------------ */
/*      State                                                               */
/* ------------------------------------------------------------------------ */

void VOXAPamRasterBand::PamInitialize()
{
    if (psPam != nullptr && psPam->parentDataset != nullptr)
        return;
    VOXADataset *poNonPamParentDS = GetDataset();
    if (poNonPamParentDS == nullptr ||
        !(poNonPamParentDS->GetMOFlags() & MO_PAM_CLASS))
        return;
    VOXAPamDataset *poParentDS = dynamic_cast<VOXAPamDataset *>(poNonPamParentDS);
    if (poParentDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Programming error: found VOXAPamRasterBand that is not "
                 "attached to a VOXAPamDataset.");
        return;
    }
    if (psPam != nullptr)
    {
        // Values set before attachment are dropped.
        PamClear();
    }
    poParentDS->PamInitialize();
    if (poParentDS->psPam == nullptr || psPam != nullptr)
        return;
    psPam = new VOXARasterBandPamInfo();
    psPam->parentDataset = poParentDS;
}

void VOXAPamRasterBand::PamInitializeNoParent()
{
    if (psPam == nullptr)
        psPam = new VOXARasterBandPamInfo();
}

void VOXAPamRasterBand::PamClear()
{
    delete psPam;
    psPam = nullptr;
}

void VOXAPamRasterBand::MarkPamDirty()
{
    if (psPam != nullptr && psPam->parentDataset != nullptr)
        psPam->parentDataset->MarkPamDirty();
}

void VOXAPamRasterBand::ResetNoDataValues()
{
    psPam->noDataSet = false;
    psPam->noDataSetAsInt64 = false;
    psPam->noDataSetAsUInt64 = false;
    psPam->noDataValue = 0;
    psPam->noDataValueInt64 = std::numeric_limits<int64_t>::min();
    psPam->noDataValueUInt64 = std::numeric_limits<uint64_t>::max();
}

/* ------------------------------------------------------------------------ */
/*      Serialisation                                                       */
/* ------------------------------------------------------------------------ */

namespace
{

/* The double form of a nodata value, with the exact bytes beside it when
 * the text would not read back to the same integral value. */
void PamAppendNoDataDouble(QOXXMLNode *psTree, double dfNoData)
{
    if (std::isnan(dfNoData))
    {
        QOXCreateXMLElementAndValue(psTree, "NoDataValue", "nan");
        return;
    }
    const std::string osText = QOXSPrintf("%.14E", dfNoData);
    QOXXMLNode *psNode =
        QOXCreateXMLElementAndValue(psTree, "NoDataValue", osText.c_str());
    if (dfNoData == std::floor(dfNoData) && QOXAtof(osText.c_str()) != dfNoData)
    {
        unsigned char abyBytes[8];
        memcpy(abyBytes, &dfNoData, 8);
#ifdef QOX_MSB
        std::reverse(abyBytes, abyBytes + 8);
#endif
        char szHex[17];
        for (int i = 0; i < 8; ++i)
            QOXsnprintf(szHex + 2 * i, 3, "%02X", abyBytes[i]);
        QOXAddXMLAttributeAndValue(psNode, "le_hex_equiv", szHex);
    }
}

/* Decodes 16 hexadecimal digits into a little-endian double. */
bool PamDecodeHexDouble(const char *pszHex, double *pdfValue)
{
    if (strlen(pszHex) != 16)
        return false;
    unsigned char abyBytes[8];
    for (int i = 0; i < 8; ++i)
    {
        unsigned int nByte = 0;
        for (int j = 0; j < 2; ++j)
        {
            const char ch = pszHex[2 * i + j];
            int nVal;
            if (ch >= '0' && ch <= '9')
                nVal = ch - '0';
            else if (ch >= 'A' && ch <= 'F')
                nVal = ch - 'A' + 10;
            else if (ch >= 'a' && ch <= 'f')
                nVal = ch - 'a' + 10;
            else
                return false;
            nByte = nByte * 16 + nVal;
        }
        abyBytes[i] = static_cast<unsigned char>(nByte);
    }
#ifdef QOX_MSB
    std::reverse(abyBytes, abyBytes + 8);
#endif
    memcpy(pdfValue, abyBytes, 8);
    return true;
}

/* Reals of the statistics items accept ',' as well as '.'. */
double PamAtofEitherSeparator(const char *pszValue)
{
    std::string os(pszValue);
    for (char &ch : os)
        if (ch == ',')
            ch = '.';
    return QOXAtof(os.c_str());
}

}  // namespace

QOXXMLNode *VOXAPamRasterBand::SerializeToXML(const char * /* pszUnused */)
{
    if (psPam == nullptr)
        return nullptr;

    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "PAMRasterBand");
    if (GetBand() > 0)
        QOXAddXMLAttributeAndValue(psTree, "band",
                                   QOXSPrintf("%d", GetBand()));

    if (strlen(GetDescription()) > 0)
        QOXSetXMLValue(psTree, "Description", GetDescription());

    if (psPam->noDataSet)
        PamAppendNoDataDouble(psTree, psPam->noDataValue);
    else if (psPam->noDataSetAsInt64)
        QOXCreateXMLElementAndValue(
            psTree, "NoDataValue",
            QOXSPrintf("%" PRId64, psPam->noDataValueInt64));
    else if (psPam->noDataSetAsUInt64)
        QOXCreateXMLElementAndValue(
            psTree, "NoDataValue",
            QOXSPrintf("%" PRIu64, psPam->noDataValueUInt64));

    if (psPam->unitType != nullptr)
        QOXSetXMLValue(psTree, "UnitType", psPam->unitType);
    if (psPam->offset != 0.0)
        QOXSetXMLValue(psTree, "Offset", QOXSPrintf("%.16g", psPam->offset));
    if (psPam->scale != 1.0)
        QOXSetXMLValue(psTree, "Scale", QOXSPrintf("%.16g", psPam->scale));
    if (psPam->colorInterp != VCI_Undefined)
        QOXSetXMLValue(psTree, "ColorInterp",
                       VOXAGetColorInterpretationName(psPam->colorInterp));

    if (psPam->categoryNames != nullptr)
    {
        QOXXMLNode *psCT_XML =
            QOXCreateXMLNode(psTree, QXT_Element, "CategoryNames");
        QOXXMLNode *psLastChild = nullptr;
        for (int iEntry = 0; psPam->categoryNames[iEntry] != nullptr; ++iEntry)
        {
            QOXXMLNode *psNode = QOXCreateXMLElementAndValue(
                nullptr, "Category", psPam->categoryNames[iEntry]);
            if (psLastChild == nullptr)
                psCT_XML->psFirstChild = psNode;
            else
                psLastChild->psNextSibling = psNode;
            psLastChild = psNode;
        }
    }

    if (psPam->colorTable != nullptr)
    {
        QOXXMLNode *psCT_XML =
            QOXCreateXMLNode(psTree, QXT_Element, "ColorTable");
        QOXXMLNode *psLastChild = nullptr;
        for (int iEntry = 0;
             iEntry < psPam->colorTable->GetColorEntryCount(); ++iEntry)
        {
            QOXXMLNode *psEntry_XML =
                QOXCreateXMLNode(nullptr, QXT_Element, "Entry");
            if (psLastChild == nullptr)
                psCT_XML->psFirstChild = psEntry_XML;
            else
                psLastChild->psNextSibling = psEntry_XML;
            psLastChild = psEntry_XML;
            VOXAColorEntry sEntry = {0, 0, 0, 0};
            psPam->colorTable->GetColorEntryAsRGB(iEntry, &sEntry);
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

    if (psPam->hasMinMax)
    {
        QOXSetXMLValue(psTree, "Minimum", QOXSPrintf("%.16g", psPam->minimum));
        QOXSetXMLValue(psTree, "Maximum", QOXSPrintf("%.16g", psPam->maximum));
    }
    if (psPam->hasStats)
    {
        QOXSetXMLValue(psTree, "Mean", QOXSPrintf("%.16g", psPam->mean));
        QOXSetXMLValue(psTree, "StandardDeviation",
                       QOXSPrintf("%.16g", psPam->stdDev));
    }

    if (psPam->savedHistograms != nullptr)
        QOXAddXMLChild(psTree, QOXCloneXMLTree(psPam->savedHistograms));

    if (psPam->defaultRAT != nullptr)
    {
        QOXXMLNode *psSerializedRAT = psPam->defaultRAT->Serialize();
        if (psSerializedRAT != nullptr)
            QOXAddXMLChild(psTree, psSerializedRAT);
    }

    QOXXMLNode *psMD = oMDMD.Serialize();
    if (psMD != nullptr)
        QOXAddXMLChild(psTree, psMD);

    // Nothing but the band number (or a single child without one).
    int nChildren = 0;
    for (QOXXMLNode *psIter = psTree->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
        ++nChildren;
    if (nChildren <= 1)
    {
        QOXDestroyXMLNode(psTree);
        return nullptr;
    }
    return psTree;
}

QOXErr VOXAPamRasterBand::XMLInit(const QOXXMLNode *psTree,
                                  const char * /* pszUnused */)
{
    PamInitialize();
    QOXXMLNode *psMutableTree = const_cast<QOXXMLNode *>(psTree);

    oMDMD.XMLInit(psTree, TRUE);

    VOXAMajorObject::SetDescription(QOXGetXMLValue(psTree, "Description", ""));

    const QOXXMLNode *psNoData = QOXGetXMLNode(psMutableTree, "NoDataValue");
    if (psNoData != nullptr)
    {
        const char *pszText = QOXGetXMLValue(psNoData, nullptr, "0");
        const char *pszLEHex = QOXGetXMLValue(psNoData, "le_hex_equiv", nullptr);
        if (pszLEHex != nullptr)
        {
            double dfNoData = 0;
            if (!PamDecodeHexDouble(pszLEHex, &dfNoData))
                dfNoData = QOXAtofM(pszText);
            VOXAPamRasterBand::SetNoDataValue(dfNoData);
        }
        else if (eDataType == VDT_Int64)
        {
            VOXAPamRasterBand::SetNoDataValueAsInt64(
                static_cast<int64_t>(strtoll(pszText, nullptr, 10)));
        }
        else if (eDataType == VDT_UInt64)
        {
            VOXAPamRasterBand::SetNoDataValueAsUInt64(
                static_cast<uint64_t>(strtoull(pszText, nullptr, 10)));
        }
        else
        {
            VOXAPamRasterBand::SetNoDataValue(QOXAtofM(pszText));
        }
    }

    VOXAPamRasterBand::SetOffset(QOXAtofM(QOXGetXMLValue(psTree, "Offset", "0.0")));
    VOXAPamRasterBand::SetScale(QOXAtofM(QOXGetXMLValue(psTree, "Scale", "1.0")));
    VOXAPamRasterBand::SetUnitType(QOXGetXMLValue(psTree, "UnitType", nullptr));

    const char *pszInterp = QOXGetXMLValue(psTree, "ColorInterp", nullptr);
    if (pszInterp != nullptr)
        VOXAPamRasterBand::SetColorInterpretation(
            VOXAGetColorInterpretationByName(pszInterp));

    const QOXXMLNode *psCategoryNames =
        QOXGetXMLNode(psMutableTree, "CategoryNames");
    if (psCategoryNames != nullptr)
    {
        QOXStringList aosCategoryNames;
        for (const QOXXMLNode *psEntry = psCategoryNames->psFirstChild;
             psEntry != nullptr; psEntry = psEntry->psNextSibling)
        {
            if (psEntry->eNodeType != QXT_Element ||
                !EQUAL(psEntry->pszValue, "Category"))
                continue;
            if (psEntry->psFirstChild != nullptr && psEntry->psFirstChild->eNodeType != QXT_Text)
                continue;
            aosCategoryNames.AddString(
                psEntry->psFirstChild != nullptr ? psEntry->psFirstChild->pszValue : "");
        }
        VOXAPamRasterBand::SetCategoryNames(aosCategoryNames.List());
    }

    const QOXXMLNode *psColorTable = QOXGetXMLNode(psMutableTree, "ColorTable");
    if (psColorTable != nullptr)
    {
        VOXAColorTable oTable;
        int iEntry = 0;
        for (const QOXXMLNode *psEntry = psColorTable->psFirstChild;
             psEntry != nullptr; psEntry = psEntry->psNextSibling)
        {
            if (psEntry->eNodeType != QXT_Element ||
                !EQUAL(psEntry->pszValue, "Entry"))
                continue;
            VOXAColorEntry sCEntry = {
                static_cast<short>(atoi(QOXGetXMLValue(psEntry, "c1", "0"))),
                static_cast<short>(atoi(QOXGetXMLValue(psEntry, "c2", "0"))),
                static_cast<short>(atoi(QOXGetXMLValue(psEntry, "c3", "0"))),
                static_cast<short>(atoi(QOXGetXMLValue(psEntry, "c4", "255")))};
            oTable.SetColorEntry(iEntry++, &sCEntry);
        }
        VOXAPamRasterBand::SetColorTable(&oTable);
    }

    if (QOXGetXMLValue(psTree, "Minimum", nullptr) != nullptr &&
        QOXGetXMLValue(psTree, "Maximum", nullptr) != nullptr)
    {
        psPam->hasMinMax = TRUE;
        psPam->minimum =
            PamAtofEitherSeparator(QOXGetXMLValue(psTree, "Minimum", "0"));
        psPam->maximum =
            PamAtofEitherSeparator(QOXGetXMLValue(psTree, "Maximum", "0"));
    }
    if (QOXGetXMLValue(psTree, "Mean", nullptr) != nullptr &&
        QOXGetXMLValue(psTree, "StandardDeviation", nullptr) != nullptr)
    {
        psPam->hasStats = TRUE;
        psPam->mean = PamAtofEitherSeparator(QOXGetXMLValue(psTree, "Mean", "0"));
        psPam->stdDev = PamAtofEitherSeparator(
            QOXGetXMLValue(psTree, "StandardDeviation", "0"));
    }

    const QOXXMLNode *psHist = QOXGetXMLNode(psMutableTree, "Histograms");
    if (psHist != nullptr)
    {
        QOXXMLNode sCopy = *psHist;
        sCopy.psNextSibling = nullptr;
        if (psPam->savedHistograms != nullptr)
            QOXDestroyXMLNode(psPam->savedHistograms);
        psPam->savedHistograms = QOXCloneXMLTree(&sCopy);
    }

    const QOXXMLNode *psRAT =
        QOXGetXMLNode(psMutableTree, "VOXARasterAttributeTable");
    if (psRAT != nullptr)
    {
        delete psPam->defaultRAT;
        auto poRAT = new VOXADefaultRasterAttributeTable();
        poRAT->XMLInit(psRAT, "");
        psPam->defaultRAT = poRAT;
    }

    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Getters                                                             */
/* ------------------------------------------------------------------------ */

char **VOXAPamRasterBand::GetCategoryNames()
{
    if (psPam != nullptr)
        return psPam->categoryNames;
    return VOXARasterBand::GetCategoryNames();
}

double VOXAPamRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (psPam == nullptr)
        return VOXARasterBand::GetNoDataValue(pbSuccess);
    if (psPam->noDataSetAsInt64)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return VOXAGetNoDataValueCastToDouble(psPam->noDataValueInt64);
    }
    if (psPam->noDataSetAsUInt64)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return VOXAGetNoDataValueCastToDouble(psPam->noDataValueUInt64);
    }
    if (pbSuccess)
        *pbSuccess = psPam->noDataSet;
    return psPam->noDataValue;
}

int64_t VOXAPamRasterBand::GetNoDataValueAsInt64(int *pbSuccess)
{
    if (psPam == nullptr)
        return VOXARasterBand::GetNoDataValueAsInt64(pbSuccess);
    if (eDataType == VDT_UInt64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValueAsUInt64() should be called instead");
        if (pbSuccess)
            *pbSuccess = FALSE;
        return std::numeric_limits<int64_t>::min();
    }
    if (eDataType != VDT_Int64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValue() should be called instead");
        if (pbSuccess)
            *pbSuccess = FALSE;
        return std::numeric_limits<int64_t>::min();
    }
    if (pbSuccess)
        *pbSuccess = psPam->noDataSetAsInt64;
    return psPam->noDataValueInt64;
}

uint64_t VOXAPamRasterBand::GetNoDataValueAsUInt64(int *pbSuccess)
{
    if (psPam == nullptr)
        return VOXARasterBand::GetNoDataValueAsUInt64(pbSuccess);
    if (eDataType == VDT_Int64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValueAsInt64() should be called instead");
        if (pbSuccess)
            *pbSuccess = FALSE;
        return std::numeric_limits<uint64_t>::max();
    }
    if (eDataType != VDT_UInt64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNoDataValue() should be called instead");
        if (pbSuccess)
            *pbSuccess = FALSE;
        return std::numeric_limits<uint64_t>::max();
    }
    if (pbSuccess)
        *pbSuccess = psPam->noDataSetAsUInt64;
    return psPam->noDataValueUInt64;
}

double VOXAPamRasterBand::GetOffset(int *pbSuccess)
{
    if (psPam == nullptr)
        return VOXARasterBand::GetOffset(pbSuccess);
    if (pbSuccess)
        *pbSuccess = psPam->offsetSet;
    return psPam->offset;
}

double VOXAPamRasterBand::GetScale(int *pbSuccess)
{
    if (psPam == nullptr)
        return VOXARasterBand::GetScale(pbSuccess);
    if (pbSuccess)
        *pbSuccess = psPam->scaleSet;
    return psPam->scale;
}

const char *VOXAPamRasterBand::GetUnitType()
{
    if (psPam == nullptr)
        return VOXARasterBand::GetUnitType();
    return psPam->unitType != nullptr ? psPam->unitType : "";
}

VOXAColorInterp VOXAPamRasterBand::GetColorInterpretation()
{
    if (psPam != nullptr)
        return psPam->colorInterp;
    return VOXARasterBand::GetColorInterpretation();
}

VOXAColorTable *VOXAPamRasterBand::GetColorTable()
{
    if (psPam != nullptr)
        return psPam->colorTable;
    return VOXARasterBand::GetColorTable();
}

VOXARasterAttributeTable *VOXAPamRasterBand::GetDefaultRAT()
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::GetDefaultRAT();
    return psPam->defaultRAT;
}

/* ------------------------------------------------------------------------ */
/*      Setters                                                             */
/* ------------------------------------------------------------------------ */

void VOXAPamRasterBand::SetDescription(const char *pszDescription)
{
    PamInitialize();
    if (psPam != nullptr &&
        strcmp(pszDescription != nullptr ? pszDescription : "",
               GetDescription()) != 0)
        MarkPamDirty();
    VOXARasterBand::SetDescription(pszDescription);
}

QOXErr VOXAPamRasterBand::SetMetadata(QSLConstList papszMetadata,
                                      const char *pszDomain)
{
    PamInitialize();
    if (psPam != nullptr)
        MarkPamDirty();
    return VOXARasterBand::SetMetadata(papszMetadata, pszDomain);
}

QOXErr VOXAPamRasterBand::SetMetadataItem(const char *pszName,
                                          const char *pszValue,
                                          const char *pszDomain)
{
    PamInitialize();
    if (psPam != nullptr)
        MarkPamDirty();
    return VOXARasterBand::SetMetadataItem(pszName, pszValue, pszDomain);
}

QOXErr VOXAPamRasterBand::SetNoDataValue(double dfNewValue)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetNoDataValue(dfNewValue);
    ResetNoDataValues();
    psPam->noDataSet = true;
    psPam->noDataValue = dfNewValue;
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetNoDataValueAsInt64(int64_t nNewValue)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetNoDataValueAsInt64(nNewValue);
    ResetNoDataValues();
    psPam->noDataSetAsInt64 = true;
    psPam->noDataValueInt64 = nNewValue;
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetNoDataValueAsUInt64(uint64_t nNewValue)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetNoDataValueAsUInt64(nNewValue);
    ResetNoDataValues();
    psPam->noDataSetAsUInt64 = true;
    psPam->noDataValueUInt64 = nNewValue;
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::DeleteNoDataValue()
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::DeleteNoDataValue();
    ResetNoDataValues();
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetOffset(double dfNewOffset)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetOffset(dfNewOffset);
    if (psPam->offset != dfNewOffset)
    {
        psPam->offset = dfNewOffset;
        psPam->offsetSet = true;
        MarkPamDirty();
    }
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetScale(double dfNewScale)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetScale(dfNewScale);
    if (psPam->scale != dfNewScale)
    {
        psPam->scale = dfNewScale;
        psPam->scaleSet = true;
        MarkPamDirty();
    }
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetUnitType(const char *pszNewValue)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetUnitType(pszNewValue);
    if (pszNewValue == nullptr || pszNewValue[0] == '\0')
    {
        if (psPam->unitType != nullptr)
            MarkPamDirty();
        VUQFree(psPam->unitType);
        psPam->unitType = nullptr;
    }
    else
    {
        if (psPam->unitType == nullptr ||
            strcmp(psPam->unitType, pszNewValue) != 0)
            MarkPamDirty();
        VUQFree(psPam->unitType);
        psPam->unitType = QOXStrdup(pszNewValue);
    }
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetColorInterpretation(VOXAColorInterp eInterpIn)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetColorInterpretation(eInterpIn);
    MarkPamDirty();
    psPam->colorInterp = eInterpIn;
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetColorTable(VOXAColorTable *poTableIn)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetColorTable(poTableIn);
    delete psPam->colorTable;
    psPam->colorTable = nullptr;
    if (poTableIn != nullptr)
    {
        psPam->colorTable = poTableIn->Clone();
        psPam->colorInterp = VCI_PaletteIndex;
    }
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetCategoryNames(char **papszNewNames)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetCategoryNames(papszNewNames);
    QSLDestroy(psPam->categoryNames);
    psPam->categoryNames = QSLDuplicate(papszNewNames);
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poRAT)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetDefaultRAT(poRAT);
    MarkPamDirty();
    delete psPam->defaultRAT;
    psPam->defaultRAT = poRAT != nullptr ? poRAT->Clone() : nullptr;
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Histograms                                                          */
/* ------------------------------------------------------------------------ */

namespace
{
bool PamApproxEqual(double dfA, double dfB)
{
    return dfA == dfB ||
           std::fabs(dfA - dfB) < 2 * std::numeric_limits<float>::epsilon() *
                                      std::fabs(dfA + dfB);
}
}  // namespace

QOXXMLNode *PamFindMatchingHistogram(QOXXMLNode *psSavedHistograms,
                                     double dfMin, double dfMax, int nBuckets,
                                     int bIncludeOutOfRange, int bApproxOK)
{
    if (psSavedHistograms == nullptr)
        return nullptr;
    for (QOXXMLNode *psXMLHist = psSavedHistograms->psFirstChild;
         psXMLHist != nullptr; psXMLHist = psXMLHist->psNextSibling)
    {
        if (psXMLHist->eNodeType != QXT_Element ||
            !EQUAL(psXMLHist->pszValue, "HistItem"))
            continue;
        const double dfHistMin =
            PamAtofEitherSeparator(QOXGetXMLValue(psXMLHist, "HistMin", "0"));
        const double dfHistMax =
            PamAtofEitherSeparator(QOXGetXMLValue(psXMLHist, "HistMax", "0"));
        if (!PamApproxEqual(dfHistMin, dfMin) ||
            !PamApproxEqual(dfHistMax, dfMax) ||
            atoi(QOXGetXMLValue(psXMLHist, "BucketCount", "0")) != nBuckets ||
            !atoi(QOXGetXMLValue(psXMLHist, "IncludeOutOfRange", "0")) !=
                !bIncludeOutOfRange ||
            (!bApproxOK &&
             atoi(QOXGetXMLValue(psXMLHist, "Approximate", "0"))))
            continue;
        return psXMLHist;
    }
    return nullptr;
}

QOXXMLNode *PamHistogramToXMLTree(double dfMin, double dfMax, int nBuckets,
                                  const uint64_t *panHistogram,
                                  int bIncludeOutOfRange, int bApprox)
{
    if (nBuckets > (INT_MAX - 10) / 12)
        return nullptr;
    std::string osCounts;
    try
    {
        osCounts.reserve(static_cast<size_t>(22) * nBuckets + 10);
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }

    QOXXMLNode *psXMLHist = QOXCreateXMLNode(nullptr, QXT_Element, "HistItem");
    QOXSetXMLValue(psXMLHist, "HistMin", QOXSPrintf("%.16g", dfMin));
    QOXSetXMLValue(psXMLHist, "HistMax", QOXSPrintf("%.16g", dfMax));
    QOXSetXMLValue(psXMLHist, "BucketCount", QOXSPrintf("%d", nBuckets));
    QOXSetXMLValue(psXMLHist, "IncludeOutOfRange",
                   QOXSPrintf("%d", bIncludeOutOfRange));
    QOXSetXMLValue(psXMLHist, "Approximate", QOXSPrintf("%d", bApprox));
    for (int iBucket = 0; iBucket < nBuckets; ++iBucket)
    {
        if (iBucket > 0)
            osCounts += '|';
        osCounts += std::to_string(panHistogram[iBucket]);
    }
    QOXSetXMLValue(psXMLHist, "HistCounts", osCounts.c_str());
    return psXMLHist;
}

int PamParseHistogram(const QOXXMLNode *psHistItem, double *pdfMin,
                      double *pdfMax, int *pnBuckets,
                      uint64_t **ppanHistogram, int * /* pbIncludeOutOfRange */,
                      int * /* pbApproxOK */)
{
    if (psHistItem == nullptr)
        return FALSE;
    *pdfMin = PamAtofEitherSeparator(QOXGetXMLValue(psHistItem, "HistMin", "0"));
    *pdfMax = PamAtofEitherSeparator(QOXGetXMLValue(psHistItem, "HistMax", "1"));
    *pnBuckets = atoi(QOXGetXMLValue(psHistItem, "BucketCount", "2"));
    if (*pnBuckets <= 0 || *pnBuckets > INT_MAX / 2)
        return FALSE;
    if (ppanHistogram == nullptr)
        return TRUE;

    const char *pszHistCounts = QOXGetXMLValue(psHistItem, "HistCounts", "");
    if (strlen(pszHistCounts) < 2 * static_cast<size_t>(*pnBuckets) - 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "HistCounts content isn't consistent with BucketCount value");
        return FALSE;
    }
    *ppanHistogram = static_cast<uint64_t *>(
        VUQCalloc(sizeof(uint64_t), static_cast<size_t>(*pnBuckets)));
    if (*ppanHistogram == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Cannot allocate memory for %d buckets", *pnBuckets);
        return FALSE;
    }
    for (int iBucket = 0; iBucket < *pnBuckets; ++iBucket)
    {
        // Unsigned reading: the writer prints counts as unsigned, and
        // counts of 2^63 or more would otherwise not read back.
        (*ppanHistogram)[iBucket] =
            static_cast<uint64_t>(strtoull(pszHistCounts, nullptr, 10));
        while (*pszHistCounts != '|' && *pszHistCounts != '\0')
            ++pszHistCounts;
        if (*pszHistCounts == '|')
            ++pszHistCounts;
    }
    return TRUE;
}

QOXErr VOXAPamRasterBand::GetHistogram(double dfMin, double dfMax,
                                       int nBuckets, uint64_t *panHistogram,
                                       int bIncludeOutOfRange, int bApproxOK,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::GetHistogram(dfMin, dfMax, nBuckets,
                                            panHistogram, bIncludeOutOfRange,
                                            bApproxOK, pfnProgress,
                                            pProgressData);

    QOXXMLNode *psHistItem =
        PamFindMatchingHistogram(psPam->savedHistograms, dfMin, dfMax,
                                 nBuckets, bIncludeOutOfRange, bApproxOK);
    if (psHistItem != nullptr)
    {
        uint64_t *panTempHist = nullptr;
        if (PamParseHistogram(psHistItem, &dfMin, &dfMax, &nBuckets,
                              &panTempHist, nullptr, nullptr))
        {
            memcpy(panHistogram, panTempHist,
                   sizeof(uint64_t) * static_cast<size_t>(nBuckets));
            VUQFree(panTempHist);
            return QE_None;
        }
    }

    const QOXErr eErr = VOXARasterBand::GetHistogram(
        dfMin, dfMax, nBuckets, panHistogram, bIncludeOutOfRange, bApproxOK,
        pfnProgress, pProgressData);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psXMLHist =
        PamHistogramToXMLTree(dfMin, dfMax, nBuckets, panHistogram,
                              bIncludeOutOfRange, bApproxOK);
    if (psXMLHist != nullptr)
    {
        MarkPamDirty();
        if (psPam->savedHistograms == nullptr)
            psPam->savedHistograms =
                QOXCreateXMLNode(nullptr, QXT_Element, "Histograms");
        QOXAddXMLChild(psPam->savedHistograms, psXMLHist);
    }
    return QE_None;
}

QOXErr VOXAPamRasterBand::SetDefaultHistogram(double dfMin, double dfMax,
                                              int nBuckets,
                                              uint64_t *panHistogram)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXARasterBand::SetDefaultHistogram(dfMin, dfMax, nBuckets,
                                                   panHistogram);

    QOXXMLNode *psNode = PamFindMatchingHistogram(
        psPam->savedHistograms, dfMin, dfMax, nBuckets, TRUE, TRUE);
    if (psNode != nullptr)
    {
        QOXRemoveXMLChild(psPam->savedHistograms, psNode);
        QOXDestroyXMLNode(psNode);
    }

    QOXXMLNode *psHistItem = PamHistogramToXMLTree(dfMin, dfMax, nBuckets,
                                                   panHistogram, TRUE, FALSE);
    if (psHistItem == nullptr)
        return QE_Failure;

    MarkPamDirty();
    if (psPam->savedHistograms == nullptr)
        psPam->savedHistograms =
            QOXCreateXMLNode(nullptr, QXT_Element, "Histograms");
    psHistItem->psNextSibling = psPam->savedHistograms->psFirstChild;
    psPam->savedHistograms->psFirstChild = psHistItem;
    return QE_None;
}

QOXErr VOXAPamRasterBand::GetDefaultHistogram(
    double *pdfMin, double *pdfMax, int *pnBuckets, uint64_t **ppanHistogram,
    int bForce, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    if (psPam != nullptr && psPam->savedHistograms != nullptr)
    {
        for (QOXXMLNode *psXMLHist = psPam->savedHistograms->psFirstChild;
             psXMLHist != nullptr; psXMLHist = psXMLHist->psNextSibling)
        {
            if (psXMLHist->eNodeType != QXT_Element ||
                !EQUAL(psXMLHist->pszValue, "HistItem"))
                continue;
            if (PamParseHistogram(psXMLHist, pdfMin, pdfMax, pnBuckets,
                                  ppanHistogram, nullptr, nullptr))
                return QE_None;
            return QE_Failure;
        }
    }
    return VOXARasterBand::GetDefaultHistogram(pdfMin, pdfMax, pnBuckets,
                                               ppanHistogram, bForce,
                                               pfnProgress, pProgressData);
}

/* ------------------------------------------------------------------------ */
/*      CloneInfo                                                           */
/* ------------------------------------------------------------------------ */

QOXErr VOXAPamRasterBand::CloneInfo(VOXARasterBand *poSrcBand,
                                    int nCloneFlags)
{
    const bool bOnlyIfMissing = (nCloneFlags & CLONE_ONLY_IF_MISSING) != 0;
    const int nSavedMOFlags = GetMOFlags();
    PamInitialize();
    SetMOFlags(nSavedMOFlags | MO_IGNORE_UNIMPLEMENTED);

    if (nCloneFlags & CLONE_BAND_METADATA)
    {
        char **papszSrcMD = poSrcBand->GetMetadata();
        if (papszSrcMD != nullptr &&
            (!bOnlyIfMissing ||
             QSLCount(GetMetadata()) != QSLCount(papszSrcMD)))
            SetMetadata(papszSrcMD);
    }

    if (nCloneFlags & CLONE_BAND_DESCRIPTION)
    {
        if (strlen(poSrcBand->GetDescription()) > 0 &&
            (!bOnlyIfMissing || strlen(GetDescription()) == 0))
            VOXAPamRasterBand::SetDescription(poSrcBand->GetDescription());
    }

    if (nCloneFlags & CLONE_NODATA)
    {
        int bSuccess = FALSE;
        const VOXADataType eSrcType = poSrcBand->GetRasterDataType();
        if (eSrcType == VDT_Int64)
        {
            const int64_t nNoData = poSrcBand->GetNoDataValueAsInt64(&bSuccess);
            if (bSuccess)
            {
                int bHas = FALSE;
                const int64_t nOld = eDataType == VDT_Int64
                                         ? GetNoDataValueAsInt64(&bHas)
                                         : 0;
                if (!bOnlyIfMissing || !bHas || nOld != nNoData)
                    VOXAPamRasterBand::SetNoDataValueAsInt64(nNoData);
            }
        }
        else if (eSrcType == VDT_UInt64)
        {
            const uint64_t nNoData =
                poSrcBand->GetNoDataValueAsUInt64(&bSuccess);
            if (bSuccess)
            {
                int bHas = FALSE;
                const uint64_t nOld = eDataType == VDT_UInt64
                                          ? GetNoDataValueAsUInt64(&bHas)
                                          : 0;
                if (!bOnlyIfMissing || !bHas || nOld != nNoData)
                    VOXAPamRasterBand::SetNoDataValueAsUInt64(nNoData);
            }
        }
        else
        {
            const double dfNoData = poSrcBand->GetNoDataValue(&bSuccess);
            if (bSuccess)
            {
                int bHas = FALSE;
                const double dfOld = (eDataType != VDT_Int64 &&
                                      eDataType != VDT_UInt64)
                                         ? GetNoDataValue(&bHas)
                                         : 0;
                const bool bSame =
                    bHas && (dfOld == dfNoData ||
                             (std::isnan(dfOld) && std::isnan(dfNoData)));
                if (!bOnlyIfMissing || !bSame)
                    VOXAPamRasterBand::SetNoDataValue(dfNoData);
            }
        }
    }

    if (nCloneFlags & CLONE_CATEGORY_NAMES)
    {
        if (poSrcBand->GetCategoryNames() != nullptr &&
            (!bOnlyIfMissing || GetCategoryNames() == nullptr))
            VOXAPamRasterBand::SetCategoryNames(poSrcBand->GetCategoryNames());
    }

    if (nCloneFlags & CLONE_SCALE_OFFSET)
    {
        int bSuccess = FALSE;
        const double dfOffset = poSrcBand->GetOffset(&bSuccess);
        if (bSuccess && (!bOnlyIfMissing || GetOffset() != dfOffset))
            VOXAPamRasterBand::SetOffset(dfOffset);
        const double dfScale = poSrcBand->GetScale(&bSuccess);
        if (bSuccess && (!bOnlyIfMissing || GetScale() != dfScale))
            VOXAPamRasterBand::SetScale(dfScale);
    }

    if (nCloneFlags & CLONE_UNIT_TYPE)
    {
        const char *pszUnit = poSrcBand->GetUnitType();
        if (pszUnit != nullptr && pszUnit[0] != '\0' &&
            (!bOnlyIfMissing || !EQUAL(GetUnitType(), pszUnit)))
            VOXAPamRasterBand::SetUnitType(pszUnit);
    }

    if (nCloneFlags & CLONE_COLOR_TABLE)
    {
        const VOXAColorInterp eInterp = poSrcBand->GetColorInterpretation();
        if (eInterp != VCI_Undefined &&
            (!bOnlyIfMissing || GetColorInterpretation() != eInterp))
            VOXAPamRasterBand::SetColorInterpretation(eInterp);
        if (poSrcBand->GetColorTable() != nullptr &&
            (!bOnlyIfMissing || GetColorTable() == nullptr))
            VOXAPamRasterBand::SetColorTable(poSrcBand->GetColorTable());
    }

    if (nCloneFlags & CLONE_RAT)
    {
        const VOXARasterAttributeTable *poRAT = poSrcBand->GetDefaultRAT();
        if (poRAT != nullptr &&
            (poRAT->GetRowCount() != 0 || poRAT->GetColumnCount() != 0) &&
            (!bOnlyIfMissing || GetDefaultRAT() == nullptr))
            VOXAPamRasterBand::SetDefaultRAT(poRAT);
    }

    SetMOFlags(nSavedMOFlags);
    return QE_None;
}
