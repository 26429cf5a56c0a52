/*
 * zekzazoruzozerfilters.cpp: attribute filters compiled into index
 * iterators, spatial filters through the spatial index file or the
 * in-memory quad tree, feature counts, and the index answers of the SQL
 * paths.
 */
#include "zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "swq.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

using namespace ZazoRuzoZER;

namespace
{

bool IsDateType(swq_field_type eType)
{
    return eType == SWQ_DATE || eType == SWQ_TIME || eType == SWQ_TIMESTAMP;
}

/* Integer value of a constant the way the index compares it: a
 * floating-point value truncated toward zero (clamped to the 32-bit range,
 * where the conversion would be undefined), else the low 32 bits. */
int IntegerOfConstant(const swq_expr_node *poNode)
{
    if (poNode->value_type == SWQ_FLOAT)
    {
        const double dfVal = poNode->float_value;
        if (std::isnan(dfVal))
            return 0;
        if (dfVal >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (dfVal <= static_cast<double>(INT_MIN))
            return INT_MIN;
        return static_cast<int>(dfVal);
    }
    return static_cast<int>(static_cast<uint32_t>(poNode->int_value));
}

double RealOfConstant(const swq_expr_node *poNode)
{
    if (poNode->value_type == SWQ_INTEGER ||
        poNode->value_type == SWQ_INTEGER64)
        return static_cast<double>(poNode->int_value);
    return poNode->float_value;
}

bool ValueFromConstantNode(const ZEKFieldDefn *poFieldDefn, ZEKField &sValue,
                           const swq_expr_node *poNode)
{
    switch (poFieldDefn->GetType())
    {
        case ZFTInteger:
            sValue.Integer = IntegerOfConstant(poNode);
            return true;
        case ZFTReal:
            sValue.Real = RealOfConstant(poNode);
            return true;
        case ZFTString:
            if (poNode->string_value == nullptr)
                return false;
            sValue.String = poNode->string_value;
            return true;
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
        {
            if (!IsDateType(poNode->value_type) ||
                poNode->string_value == nullptr)
                return false;
            int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0,
                nSecond = 0;
            const char *pszText = poNode->string_value;
            if (sscanf(pszText, "%04d/%02d/%02d %02d:%02d:%02d", &nYear,
                       &nMonth, &nDay, &nHour, &nMinute, &nSecond) != 6 &&
                sscanf(pszText, "%04d/%02d/%02d", &nYear, &nMonth, &nDay) !=
                    3 &&
                sscanf(pszText, "%02d:%02d:%02d", &nHour, &nMinute,
                       &nSecond) != 3)
            {
                return false;
            }
            sValue.Date.Year = static_cast<int16_t>(nYear);
            sValue.Date.Month = static_cast<uint8_t>(nMonth);
            sValue.Date.Day = static_cast<uint8_t>(nDay);
            sValue.Date.Hour = static_cast<uint8_t>(nHour);
            sValue.Date.Minute = static_cast<uint8_t>(nMinute);
            sValue.Date.TZFlag = 0;
            sValue.Date.Reserved = 0;
            sValue.Date.Second = static_cast<float>(nSecond);
            return true;
        }
        default:
            return false;
    }
}

bool IsComparison(int nOp)
{
    return nOp == SWQ_EQ || nOp == SWQ_NE || nOp == SWQ_GE ||
           nOp == SWQ_LE || nOp == SWQ_LT || nOp == SWQ_GT;
}

/* Whether two comparisons on one field can never both be true. */
bool AreComparisonsExclusive(ZEKFeatureDefn *poDefn, const swq_expr_node *poA,
                             const swq_expr_node *poB)
{
    if (poA->node_kind != SNT_OPERATION || poB->node_kind != SNT_OPERATION)
        return false;

    struct Pair
    {
        int nFirst;
        int nSecond;
        bool bLess;
        bool bEqual;
        bool bGreater;
    };
    static const Pair asPairs[] = {
        {SWQ_EQ, SWQ_EQ, true, false, true},
        {SWQ_LT, SWQ_GT, true, true, false},
        {SWQ_GT, SWQ_LT, false, true, true},
        {SWQ_LT, SWQ_GE, true, false, false},
        {SWQ_LE, SWQ_GE, true, false, false},
        {SWQ_LE, SWQ_GT, true, false, false},
        {SWQ_GE, SWQ_LE, false, false, true},
        {SWQ_GE, SWQ_LT, false, false, true},
        {SWQ_GT, SWQ_LE, false, false, true},
    };
    const int nFieldCount = poDefn->GetFieldCount();
    for (const auto &sPair : asPairs)
    {
        if (poA->operation != sPair.nFirst ||
            poB->operation != sPair.nSecond || poA->operand_count != 2 ||
            poB->operand_count != 2)
            continue;
        const swq_expr_node *poColA = poA->operands[0];
        const swq_expr_node *poColB = poB->operands[0];
        const swq_expr_node *poCstA = poA->operands[1];
        const swq_expr_node *poCstB = poB->operands[1];
        if (poColA->node_kind != SNT_COLUMN ||
            poColB->node_kind != SNT_COLUMN ||
            poCstA->node_kind != SNT_CONSTANT ||
            poCstB->node_kind != SNT_CONSTANT ||
            poColA->field_index != poColB->field_index ||
            poColA->field_index < 0 || poColA->field_index >= nFieldCount)
            return false;
        int nCmp = 0;
        switch (poDefn->GetFieldDefn(poColA->field_index)->GetType())
        {
            case ZFTInteger:
            {
                const int a = IntegerOfConstant(poCstA);
                const int b = IntegerOfConstant(poCstB);
                nCmp = a < b ? -1 : a == b ? 0 : 1;
                break;
            }
            case ZFTReal:
            {
                const double a = RealOfConstant(poCstA);
                const double b = RealOfConstant(poCstB);
                nCmp = a < b ? -1 : a == b ? 0 : 1;
                break;
            }
            case ZFTString:
                if (poCstA->string_value && poCstB->string_value)
                {
                    const int n =
                        strcmp(poCstA->string_value, poCstB->string_value);
                    nCmp = n < 0 ? -1 : n == 0 ? 0 : 1;
                }
                break;
            case ZFTDate:
            case ZFTTime:
            case ZFTDateTime:
                if (IsDateType(poCstA->value_type) &&
                    IsDateType(poCstB->value_type) && poCstA->string_value &&
                    poCstB->string_value)
                {
                    const int n =
                        strcmp(poCstA->string_value, poCstB->string_value);
                    nCmp = n < 0 ? -1 : n == 0 ? 0 : 1;
                }
                break;
            default:
                break;
        }
        return (nCmp < 0 && sPair.bLess) || (nCmp == 0 && sPair.bEqual) ||
               (nCmp > 0 && sPair.bGreater);
    }

    const swq_expr_node *poIsNull = nullptr;
    const swq_expr_node *poCmp = nullptr;
    if (poA->operation == SWQ_ISNULL && poA->operand_count == 1 &&
        IsComparison(poB->operation) && poB->operand_count == 2)
    {
        poIsNull = poA;
        poCmp = poB;
    }
    else if (poB->operation == SWQ_ISNULL && poB->operand_count == 1 &&
             IsComparison(poA->operation) && poA->operand_count == 2)
    {
        poIsNull = poB;
        poCmp = poA;
    }
    if (poIsNull == nullptr)
        return false;
    const swq_expr_node *poCol1 = poIsNull->operands[0];
    const swq_expr_node *poCol2 = poCmp->operands[0];
    return poCol1->node_kind == SNT_COLUMN && poCol2->node_kind == SNT_COLUMN &&
           poCol1->field_index == poCol2->field_index &&
           poCol1->field_index >= 0 && poCol1->field_index < nFieldCount;
}

int IndexComparisonOf(int nOp, bool bColumnFirst)
{
    switch (nOp)
    {
        case SWQ_EQ:
        case SWQ_NE:
            return FGSO_EQ;
        case SWQ_GE:
            return bColumnFirst ? FGSO_GE : FGSO_LE;
        case SWQ_LE:
            return bColumnFirst ? FGSO_LE : FGSO_GE;
        case SWQ_LT:
            return bColumnFirst ? FGSO_LT : FGSO_GT;
        case SWQ_GT:
            return bColumnFirst ? FGSO_GT : FGSO_LT;
        default:
            return -1;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Attribute filters                                                   */
/* ------------------------------------------------------------------------ */

void ZEKZazoRuzoZERLayer::DestroyAttributeIterator()
{
    delete m_poCombinedIterator;
    m_poCombinedIterator = nullptr;
    delete m_poAttributeIterator;
    m_poAttributeIterator = nullptr;
    m_bIteratorSufficientToEvaluateFilter = 0;
}

void ZEKZazoRuzoZERLayer::CombineIterators()
{
    delete m_poCombinedIterator;
    m_poCombinedIterator = nullptr;
    if (m_poAttributeIterator && m_poSpatialIndexIterator)
        m_poCombinedIterator = FileGDBIterator::CreateAnd(
            m_poAttributeIterator, m_poSpatialIndexIterator, false);
}

ZEKErrorCode ZEKZazoRuzoZERLayer::SetAttributeFilter(const char *pszFilter)
{
    if (!BuildLayerDefinition())
        return ZEKERR_FAILURE;

    DestroyAttributeIterator();

    const ZEKErrorCode eErr = ZEKLayer::SetAttributeFilter(pszFilter);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!QOXTestBool(QOXGetConfigOption("ZAZORUZOZER_USE_INDEX", "YES")))
        return ZEKERR_NONE;

    if (m_poAttrFilter != nullptr && m_nFilteredFeatureCount < 0 &&
        m_poAttrFilter->GetSWQExpr() != nullptr)
    {
        // The compiled query keeps evaluating its own tree: rewrite a copy.
        std::unique_ptr<swq_expr_node> poNode(
            m_poAttrFilter->GetSWQExpr()->Clone());
        poNode->ReplaceBetweenByGEAndLERecurse();
        m_bIteratorSufficientToEvaluateFilter = -1;
        m_poAttributeIterator = CompileFilterNode(poNode.get());
        if (m_poAttributeIterator != nullptr &&
            m_eSpatialIndexState == SPI_BUILDING)
            m_eSpatialIndexState = SPI_UNAVAILABLE;
        if (m_bIteratorSufficientToEvaluateFilter < 0)
            m_bIteratorSufficientToEvaluateFilter = 0;
    }
    CombineIterators();
    return ZEKERR_NONE;
}

bool ZEKZazoRuzoZERLayer::CutStringToIndexWidth(int iTableField,
                                                ZEKField &sValue,
                                                std::string &osHolder)
{
    FileGDBIndex *poIndex = m_poLyrTable->GetField(iTableField)->GetIndex();
    const int nWidth =
        poIndex ? poIndex->GetMaximumWidthInBytes(m_poLyrTable) : 0;
    if (nWidth <= 0 || sValue.String == nullptr)
        return false;
    wchar_t *pwszUCS2 = QOXRecodeToWChar(sValue.String, "UTF-8", "UCS-2");
    if (pwszUCS2 == nullptr)
        return false;
    bool bCut = false;
    const size_t nLen = wcslen(pwszUCS2);
    if (2 * nLen > static_cast<size_t>(nWidth))
    {
        pwszUCS2[nWidth / 2] = 0;
        char *pszCut = QOXRecodeFromWChar(pwszUCS2, "UCS-2", "UTF-8");
        if (pszCut != nullptr)
        {
            osHolder = pszCut;
            sValue.String = &osHolder[0];
            bCut = true;
        }
        QOXFree(pszCut);
    }
    QOXFree(pwszUCS2);
    return bCut;
}

FileGDBIterator *ZEKZazoRuzoZERLayer::CompileFilterNode(swq_expr_node *poNode)
{
    auto FailEnd = [this]() -> FileGDBIterator *
    {
        if (m_bIteratorSufficientToEvaluateFilter == 1)
            QOXDebug("ZazoRuzoZER", "Disabling use of indexes");
        m_bIteratorSufficientToEvaluateFilter = 0;
        return nullptr;
    };

    if (m_bIteratorSufficientToEvaluateFilter == 0)
        return nullptr;
    if (poNode->node_kind != SNT_OPERATION)
        return FailEnd();

    const int nOp = poNode->operation;
    const int nOperands = poNode->operand_count;
    const int nFieldCount = m_poFeatureDefn->GetFieldCount();

    /* The table field of a column reference with an index, or -1. */
    auto IndexedTableField = [this, nFieldCount](const swq_expr_node *poCol)
    {
        if (poCol->node_kind != SNT_COLUMN || poCol->field_index < 0 ||
            poCol->field_index >= nFieldCount)
            return -1;
        const ZEKFieldDefn *poFieldDefn =
            m_poFeatureDefn->GetFieldDefn(poCol->field_index);
        const int iTableField =
            m_poLyrTable->GetFieldIndex(poFieldDefn->GetNameRef());
        if (iTableField < 0 || !m_poLyrTable->GetField(iTableField)->HasIndex())
            return -1;
        return iTableField;
    };

    if (nOp == SWQ_AND && nOperands == 2)
    {
        FileGDBIterator *poIter1 = CompileFilterNode(poNode->operands[0]);
        const int nSaved = m_bIteratorSufficientToEvaluateFilter;
        m_bIteratorSufficientToEvaluateFilter = -1;
        FileGDBIterator *poIter2 = CompileFilterNode(poNode->operands[1]);
        if (poIter1 && poIter2)
        {
            // Both must decide their operand for the AND to decide the
            // filter: an operand that only narrows the rows (an indexed
            // string, cut to the key width) needs the query evaluated.
            m_bIteratorSufficientToEvaluateFilter =
                (nSaved == 1 && m_bIteratorSufficientToEvaluateFilter == 1)
                    ? 1
                    : 0;
            return FileGDBIterator::CreateAnd(poIter1, poIter2, true);
        }
        m_bIteratorSufficientToEvaluateFilter = 0;
        if (poIter1)
            return poIter1;
        if (poIter2)
            return poIter2;
        return FailEnd();
    }

    if (nOp == SWQ_OR && nOperands == 2)
    {
        FileGDBIterator *poIter1 = CompileFilterNode(poNode->operands[0]);
        if (poIter1 == nullptr)
            return FailEnd();
        FileGDBIterator *poIter2 = CompileFilterNode(poNode->operands[1]);
        if (poIter2 == nullptr)
        {
            delete poIter1;
            return FailEnd();
        }
        return FileGDBIterator::CreateOr(
            poIter1, poIter2,
            AreComparisonsExclusive(m_poFeatureDefn, poNode->operands[0],
                                    poNode->operands[1]));
    }

    if (IsComparison(nOp) && nOperands == 2)
    {
        swq_expr_node *poCol = nullptr;
        if (poNode->operands[0]->node_kind == SNT_COLUMN)
            poCol = poNode->operands[0];
        else if (poNode->operands[1]->node_kind == SNT_COLUMN)
            poCol = poNode->operands[1];
        swq_expr_node *poCst = nullptr;
        if (poNode->operands[1]->node_kind == SNT_CONSTANT)
            poCst = poNode->operands[1];
        else if (poNode->operands[0]->node_kind == SNT_CONSTANT)
            poCst = poNode->operands[0];
        if (poCol == nullptr || poCst == nullptr)
            return FailEnd();
        const int iTableField = IndexedTableField(poCol);
        if (iTableField < 0)
            return FailEnd();
        const ZEKFieldDefn *poFieldDefn =
            m_poFeatureDefn->GetFieldDefn(poCol->field_index);
        ZEKField sValue;
        if (!ValueFromConstantNode(poFieldDefn, sValue, poCst))
            return FailEnd();

        const int nCmp = IndexComparisonOf(nOp, poCol == poNode->operands[0]);
        int nCandidate = 1;
        std::string osCut;
        if (m_poLyrTable->GetField(iTableField)->GetType() ==
                FileGDBFieldType::String &&
            poFieldDefn->GetType() == ZFTString)
        {
            if (!(nOp == SWQ_EQ || nCmp == FGSO_GE))
                return nullptr;
            nCandidate = 0;
            CutStringToIndexWidth(iTableField, sValue, osCut);
        }
        FileGDBIterator *poIter = FileGDBIterator::Create(
            m_poLyrTable, iTableField, true,
            static_cast<FileGDBIndexOperator>(nCmp), poFieldDefn->GetType(),
            &sValue);
        if (poIter != nullptr)
        {
            m_bIteratorSufficientToEvaluateFilter = nCandidate;
            if (nOp == SWQ_NE)
                poIter = FileGDBIterator::CreateNot(poIter);
        }
        return poIter;
    }

    if ((nOp == SWQ_ISNULL && nOperands == 1) ||
        (nOp == SWQ_NOT && nOperands == 1 &&
         poNode->operands[0]->node_kind == SNT_OPERATION &&
         poNode->operands[0]->operation == SWQ_ISNULL &&
         poNode->operands[0]->operand_count == 1))
    {
        const bool bNotNull = nOp == SWQ_NOT;
        const swq_expr_node *poCol = bNotNull
                                         ? poNode->operands[0]->operands[0]
                                         : poNode->operands[0];
        const int iTableField = IndexedTableField(poCol);
        if (iTableField < 0)
            return FailEnd();
        FileGDBIterator *poIter =
            FileGDBIterator::CreateIsNotNull(m_poLyrTable, iTableField, true);
        if (poIter == nullptr)
            return nullptr;
        m_bIteratorSufficientToEvaluateFilter = 1;
        return bNotNull ? poIter : FileGDBIterator::CreateNot(poIter);
    }

    if (nOp == SWQ_IN && nOperands >= 2)
    {
        const swq_expr_node *poCol = poNode->operands[0];
        if (poCol->node_kind != SNT_COLUMN || poCol->field_index < 0 ||
            poCol->field_index >= nFieldCount)
            return FailEnd();
        for (int i = 1; i < nOperands; i++)
        {
            if (poNode->operands[i]->node_kind != SNT_CONSTANT)
                return FailEnd();
        }
        const int iTableField = IndexedTableField(poCol);
        if (iTableField < 0)
            return FailEnd();
        const ZEKFieldDefn *poFieldDefn =
            m_poFeatureDefn->GetFieldDefn(poCol->field_index);
        const bool bStrings = m_poLyrTable->GetField(iTableField)->GetType() ==
                                  FileGDBFieldType::String &&
                              poFieldDefn->GetType() == ZFTString;
        int nCandidate = 1;
        FileGDBIterator *poAcc = nullptr;
        for (int i = 1; i < nOperands; i++)
        {
            ZEKField sValue;
            if (!ValueFromConstantNode(poFieldDefn, sValue,
                                       poNode->operands[i]))
            {
                delete poAcc;
                return FailEnd();
            }
            std::string osCut;
            if (bStrings)
            {
                CutStringToIndexWidth(iTableField, sValue, osCut);
                nCandidate = 0;
            }
            FileGDBIterator *poIter = FileGDBIterator::Create(
                m_poLyrTable, iTableField, true, FGSO_EQ,
                poFieldDefn->GetType(), &sValue);
            if (poIter == nullptr)
            {
                delete poAcc;
                return FailEnd();
            }
            poAcc = poAcc ? FileGDBIterator::CreateOr(poAcc, poIter, false)
                          : poIter;
        }
        m_bIteratorSufficientToEvaluateFilter = nCandidate;
        return poAcc;
    }

    if (nOp == SWQ_NOT && nOperands == 1)
    {
        FileGDBIterator *poIter = CompileFilterNode(poNode->operands[0]);
        if (m_bIteratorSufficientToEvaluateFilter != 0)
        {
            if (poIter)
                return FileGDBIterator::CreateNot(poIter);
            return FailEnd();
        }
        if (poIter)
        {
            QOXDebug("ZazoRuzoZER", "Disabling use of indexes");
            delete poIter;
        }
        return FailEnd();
    }

    return FailEnd();
}

/* ------------------------------------------------------------------------ */
/*      Spatial filters and counts                                          */
/* ------------------------------------------------------------------------ */

void ZEKZazoRuzoZERLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    if (!BuildLayerDefinition())
        return;

    ZEKLayer::SetSpatialFilter(poGeom);

    if (m_poSpatialFilter != nullptr && m_bFilterIsRect &&
        m_iGeomFieldIdx >= 0 && m_poLyrTable->GetValidRecordCount() > 0)
    {
        const auto *poGeomField = static_cast<const FileGDBGeomField *>(
            m_poLyrTable->GetField(m_iGeomFieldIdx));
        if (!std::isnan(poGeomField->GetXMin()) &&
            poGeomField->GetXMin() >= m_sFilterExtent.MinX &&
            poGeomField->GetYMin() >= m_sFilterExtent.MinY &&
            m_sFilterExtent.MaxX >= poGeomField->GetXMax() &&
            m_sFilterExtent.MaxY >= poGeomField->GetYMax())
        {
            ZEKLayer::SetSpatialFilter(nullptr);
        }
    }

    delete m_poCombinedIterator;
    m_poCombinedIterator = nullptr;

    if (m_poSpatialFilter == nullptr)
    {
        delete m_poSpatialIndexIterator;
        m_poSpatialIndexIterator = nullptr;
        m_anFilteredRows.clear();
        m_nFilteredFeatureCount = -1;
    }
    else if (m_poSpatialIndexIterator == nullptr &&
             m_poLyrTable->HasSpatialIndex() &&
             QOXTestBool(
                 QOXGetConfigOption("ZAZORUZOZER_USE_SPATIAL_INDEX", "YES")))
    {
        m_poSpatialIndexIterator =
            FileGDBSpatialIndexIterator::Create(m_poLyrTable, m_sFilterExtent);
    }
    else if (m_poSpatialIndexIterator != nullptr)
    {
        if (!m_poSpatialIndexIterator->ChangeEnvelope(m_sFilterExtent))
        {
            delete m_poSpatialIndexIterator;
            m_poSpatialIndexIterator = nullptr;
        }
    }
    else if (m_eSpatialIndexState == SPI_COMPLETED && m_pQuadTree)
    {
        m_anFilteredRows.clear();
        QOXQuadTreeRect sRect;
        sRect.minx = m_sFilterExtent.MinX;
        sRect.miny = m_sFilterExtent.MinY;
        sRect.maxx = m_sFilterExtent.MaxX;
        sRect.maxy = m_sFilterExtent.MaxY;
        int nCount = 0;
        void **pahRows = QOXQuadTreeSearch(m_pQuadTree, &sRect, &nCount);
        for (int i = 0; i < nCount; i++)
            m_anFilteredRows.push_back(static_cast<int64_t>(
                reinterpret_cast<uintptr_t>(pahRows[i])));
        VUQFree(pahRows);
        std::sort(m_anFilteredRows.begin(), m_anFilteredRows.end());
        // A row kept in several nodes must come out once.
        m_anFilteredRows.erase(
            std::unique(m_anFilteredRows.begin(), m_anFilteredRows.end()),
            m_anFilteredRows.end());
        m_nFilteredFeatureCount = static_cast<int>(m_anFilteredRows.size());
    }

    m_poLyrTable->SetFilterEnvelope(m_poSpatialFilter ? &m_sFilterExtent
                                                      : nullptr);
    CombineIterators();
}

VIntBig ZEKZazoRuzoZERLayer::GetFeatureCount(int bForce)
{
    if (!BuildLayerDefinition())
        return 0;

    if (m_poAttrFilter == nullptr &&
        (m_poSpatialFilter == nullptr || m_iGeomFieldIdx < 0))
        return m_poLyrTable->GetValidRecordCount();

    if (m_poAttrFilter == nullptr && m_nFilteredFeatureCount >= 0)
        return m_nFilteredFeatureCount;

    if (m_poAttrFilter == nullptr && m_bFilterIsRect)
    {
        int nCount = 0;
        if (m_poSpatialIndexIterator != nullptr)
        {
            m_poSpatialIndexIterator->Rewind();
            while (true)
            {
                const int iRow =
                    m_poSpatialIndexIterator->GetNextRowInFidOrder();
                if (iRow < 0)
                    break;
                if (!m_poLyrTable->SelectRow(iRow))
                {
                    if (m_poLyrTable->HasGotError())
                        break;
                    continue;
                }
                const ZEKField *psField =
                    m_poLyrTable->GetFieldValue(m_iGeomFieldIdx);
                if (psField == nullptr ||
                    !m_poLyrTable->BlobIntersectsFilterEnvelope(psField))
                    continue;
                std::unique_ptr<ZEKGeometry> poGeom(
                    m_poGeomConverter->GetAsGeometry(psField));
                if (poGeom && FilterGeometry(poGeom.get()))
                    nCount++;
            }
            return nCount;
        }

        if (m_eSpatialIndexState == SPI_BUILDING && m_iCurFeat != 0)
            m_eSpatialIndexState = SPI_UNAVAILABLE;
        const bool bBuilding =
            m_eSpatialIndexState == SPI_BUILDING && m_pQuadTree != nullptr;
        if (bBuilding)
        {
            m_anFilteredRows.clear();
            m_nFilteredFeatureCount = 0;
        }
        for (int i = 0; i < m_poLyrTable->GetTotalRecordCount(); i++)
        {
            if (!m_poLyrTable->SelectRow(i))
            {
                if (m_poLyrTable->HasGotError())
                    break;
                continue;
            }
            const ZEKField *psField =
                m_poLyrTable->GetFieldValue(m_iGeomFieldIdx);
            if (psField == nullptr)
                continue;
            if (bBuilding)
            {
                ZEKEnvelope sEnv;
                if (m_poLyrTable->GetBlobExtent(psField, &sEnv))
                {
                    QOXQuadTreeRect sRect;
                    sRect.minx = sEnv.MinX;
                    sRect.miny = sEnv.MinY;
                    sRect.maxx = sEnv.MaxX;
                    sRect.maxy = sEnv.MaxY;
                    QOXQuadTreeInsertWithBounds(
                        m_pQuadTree,
                        reinterpret_cast<void *>(static_cast<uintptr_t>(i)),
                        &sRect);
                }
            }
            if (!m_poLyrTable->BlobIntersectsFilterEnvelope(psField))
                continue;
            std::unique_ptr<ZEKGeometry> poGeom(
                m_poGeomConverter->GetAsGeometry(psField));
            if (poGeom && FilterGeometry(poGeom.get()))
            {
                nCount++;
                if (bBuilding)
                    m_anFilteredRows.push_back(i);
            }
        }
        if (bBuilding)
        {
            m_nFilteredFeatureCount = nCount;
            m_eSpatialIndexState = SPI_COMPLETED;
        }
        return nCount;
    }

    if (m_poSpatialFilter == nullptr && m_poAttributeIterator != nullptr &&
        m_bIteratorSufficientToEvaluateFilter == 1)
        return m_poAttributeIterator->GetRowCount();

    return ZEKLayer::GetFeatureCount(bForce);
}

/* ------------------------------------------------------------------------ */
/*      Index answers of the SQL paths                                      */
/* ------------------------------------------------------------------------ */

bool ZEKZazoRuzoZERLayer::HasIndexForField(const char *pszFieldName)
{
    if (!BuildLayerDefinition())
        return false;
    const int iTableField = m_poLyrTable->GetFieldIndex(pszFieldName);
    return iTableField >= 0 && m_poLyrTable->GetField(iTableField)->HasIndex();
}

const ZEKField *
ZEKZazoRuzoZERLayer::GetIndexedMinMax(const ZEKFieldDefn *poFieldDefn,
                                      bool bIsMin, int &eOutType)
{
    eOutType = -1;
    if (!BuildLayerDefinition())
        return nullptr;
    const int iTableField =
        m_poLyrTable->GetFieldIndex(poFieldDefn->GetNameRef());
    if (iTableField < 0 || !m_poLyrTable->GetField(iTableField)->HasIndex())
        return nullptr;
    delete m_poIterMinMax;
    m_poIterMinMax =
        FileGDBIterator::CreateIsNotNull(m_poLyrTable, iTableField, true);
    if (m_poIterMinMax == nullptr)
        return nullptr;
    const ZEKField *psValue = bIsMin
                                  ? m_poIterMinMax->GetMinimumValue(eOutType)
                                  : m_poIterMinMax->GetMaximumValue(eOutType);
    if (psValue == nullptr)
        eOutType = poFieldDefn->GetType();
    return psValue;
}

bool ZEKZazoRuzoZERLayer::GetIndexedMinMaxSumCount(
    const ZEKFieldDefn *poFieldDefn, double &dfMin, double &dfMax,
    double &dfSum, int &nCount)
{
    dfMin = 0.0;
    dfMax = 0.0;
    dfSum = 0.0;
    nCount = 0;
    if (!BuildLayerDefinition())
        return false;
    const int iTableField =
        m_poLyrTable->GetFieldIndex(poFieldDefn->GetNameRef());
    if (iTableField < 0 || !m_poLyrTable->GetField(iTableField)->HasIndex())
        return false;
    std::unique_ptr<FileGDBIterator> poIter(
        FileGDBIterator::CreateIsNotNull(m_poLyrTable, iTableField, true));
    if (!poIter)
        return false;
    return poIter->ComputeMinMaxSumCount(dfMin, dfMax, dfSum, nCount);
}

FileGDBIterator *ZEKZazoRuzoZERLayer::BuildOrderedIterator(
    const char *pszFieldName, bool bAscending, int nOp,
    swq_expr_node *poValue)
{
    if (!BuildLayerDefinition())
        return nullptr;
    const int iField = m_poFeatureDefn->GetFieldIndex(pszFieldName);
    if (iField < 0)
        return nullptr;
    const ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
    const int iTableField =
        m_poLyrTable->GetFieldIndex(poFieldDefn->GetNameRef());
    if (iTableField < 0 || !m_poLyrTable->GetField(iTableField)->HasIndex())
        return nullptr;
    if (nOp < 0)
        return FileGDBIterator::CreateIsNotNull(m_poLyrTable, iTableField,
                                                bAscending);
    ZEKField sValue;
    if (poValue == nullptr ||
        !ValueFromConstantNode(poFieldDefn, sValue, poValue))
        return nullptr;
    int nCmp;
    switch (nOp)
    {
        case SWQ_EQ:
            nCmp = FGSO_EQ;
            break;
        case SWQ_GE:
            nCmp = FGSO_GE;
            break;
        case SWQ_LE:
            nCmp = FGSO_LE;
            break;
        case SWQ_LT:
            nCmp = FGSO_LT;
            break;
        case SWQ_GT:
            nCmp = FGSO_GT;
            break;
        default:
            return nullptr;
    }
    return FileGDBIterator::Create(m_poLyrTable, iTableField, bAscending,
                                   static_cast<FileGDBIndexOperator>(nCmp),
                                   poFieldDefn->GetType(), &sValue);
}
