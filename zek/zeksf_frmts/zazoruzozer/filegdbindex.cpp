/*
 * filegdbindex.cpp: row iterators of the file geodatabase reader: the
 * trivial, NOT, AND and OR iterators, the B-tree page walker shared by the
 * index files, the attribute index iterator (".atx") and the spatial index
 * iterator (".spx").
 */
#include "filegdbtable.h"
#include "filegdbindex_p.h"
#include "filegdbtable_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace ZazoRuzoZER
{

static const char *const kSourceFile =
    "zek/zeksf_frmts/zazoruzozer/filegdbindex.cpp";

#define FGDB_REPORT() FileGDBReportCorruption(kSourceFile, __LINE__)

/* ------------------------------------------------------------------------ */
/*      Common interface                                                    */
/* ------------------------------------------------------------------------ */

FileGDBIterator::~FileGDBIterator() = default;

int FileGDBIterator::CountRows()
{
    Reset();
    int nCount = 0;
    while (GetNextRowInFIDOrder() >= 0)
        nCount++;
    Reset();
    return nCount;
}

const ZEKField *FileGDBIterator::GetMinimumValue(int &eOutType)
{
    FGDB_REPORT();
    eOutType = -1;
    return nullptr;
}

const ZEKField *FileGDBIterator::GetMaximumValue(int &eOutType)
{
    FGDB_REPORT();
    eOutType = -1;
    return nullptr;
}

bool FileGDBIterator::GetValueStatistics(double &dfMin, double &dfMax,
                                         double &dfSum, int &nCount)
{
    FGDB_REPORT();
    dfMin = 0.0;
    dfMax = 0.0;
    dfSum = 0.0;
    nCount = 0;
    return false;
}

int FileGDBIterator::GetNextRowInValueOrder()
{
    FGDB_REPORT();
    return -1;
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Trivial, NOT, AND and OR iterators                                  */
/* ------------------------------------------------------------------------ */

class FileGDBTrivialIterator final : public FileGDBIterator
{
    std::unique_ptr<FileGDBIterator> m_poParentIter;
    FileGDBTable *m_poTable;
    int m_iRow = 0;

  public:
    explicit FileGDBTrivialIterator(FileGDBIterator *poParentIter)
        : m_poParentIter(poParentIter),
          m_poTable(poParentIter->GetParentTable())
    {
    }

    FileGDBTable *GetParentTable() override
    {
        return m_poTable;
    }
    void Reset() override
    {
        m_iRow = 0;
        m_poParentIter->Reset();
    }
    int GetNextRowInFIDOrder() override
    {
        if (m_iRow < m_poTable->GetTotalRecordCount())
            return m_iRow++;
        return -1;
    }
    int CountRows() override
    {
        return m_poTable->GetTotalRecordCount();
    }
    const ZEKField *GetMinimumValue(int &eOutType) override
    {
        return m_poParentIter->GetMinimumValue(eOutType);
    }
    const ZEKField *GetMaximumValue(int &eOutType) override
    {
        return m_poParentIter->GetMaximumValue(eOutType);
    }
    bool GetValueStatistics(double &dfMin, double &dfMax, double &dfSum,
                            int &nCount) override
    {
        return m_poParentIter->GetValueStatistics(dfMin, dfMax, dfSum,
                                                  nCount);
    }
    int GetNextRowInValueOrder() override
    {
        return m_poParentIter->GetNextRowInValueOrder();
    }
};

class FileGDBNotIterator final : public FileGDBIterator
{
    std::unique_ptr<FileGDBIterator> m_poIterBase;
    FileGDBTable *m_poTable;
    int m_iRow = 0;
    int m_nNextRowBase = -1;
    bool m_bNoHoles;

    int NextBaseRow()
    {
        const int nRow = m_poIterBase->GetNextRowInFIDOrder();
        return nRow < 0 ? m_poTable->GetTotalRecordCount() : nRow;
    }

  public:
    explicit FileGDBNotIterator(FileGDBIterator *poIterBase)
        : m_poIterBase(poIterBase), m_poTable(poIterBase->GetParentTable()),
          m_bNoHoles(m_poTable->GetValidRecordCount() ==
                     m_poTable->GetTotalRecordCount())
    {
    }

    FileGDBTable *GetParentTable() override
    {
        return m_poTable;
    }
    void Reset() override
    {
        m_poIterBase->Reset();
        m_iRow = 0;
        m_nNextRowBase = -1;
    }
    int GetNextRowInFIDOrder() override
    {
        if (m_nNextRowBase < 0)
            m_nNextRowBase = NextBaseRow();
        while (true)
        {
            while (m_iRow < m_nNextRowBase)
            {
                if (m_bNoHoles)
                    return m_iRow++;
                if (m_poTable->GetRowOffset(m_iRow) != 0)
                    return m_iRow++;
                if (m_poTable->HasGotError())
                    return -1;
                m_iRow++;
            }
            if (m_iRow >= m_poTable->GetTotalRecordCount())
                return -1;
            m_iRow = m_nNextRowBase + 1;
            m_nNextRowBase = NextBaseRow();
        }
    }
    int CountRows() override
    {
        return m_poTable->GetValidRecordCount() - m_poIterBase->CountRows();
    }
};

class FileGDBAndIterator final : public FileGDBIterator
{
    FileGDBIterator *m_poIter1;
    FileGDBIterator *m_poIter2;
    int m_nNextRow1 = -1;
    int m_nNextRow2 = -1;
    bool m_bTakeOwnershipOfIterators;

  public:
    FileGDBAndIterator(FileGDBIterator *poIter1, FileGDBIterator *poIter2,
                       bool bTakeOwnershipOfIterators)
        : m_poIter1(poIter1), m_poIter2(poIter2),
          m_bTakeOwnershipOfIterators(bTakeOwnershipOfIterators)
    {
    }
    ~FileGDBAndIterator() override
    {
        if (m_bTakeOwnershipOfIterators)
        {
            delete m_poIter1;
            delete m_poIter2;
        }
    }
    FileGDBAndIterator(const FileGDBAndIterator &) = delete;
    FileGDBAndIterator &operator=(const FileGDBAndIterator &) = delete;

    FileGDBTable *GetParentTable() override
    {
        return m_poIter1->GetParentTable();
    }
    void Reset() override
    {
        m_poIter1->Reset();
        m_poIter2->Reset();
        m_nNextRow1 = -1;
        m_nNextRow2 = -1;
    }
    int GetNextRowInFIDOrder() override
    {
        if (m_nNextRow1 == m_nNextRow2)
        {
            m_nNextRow1 = m_poIter1->GetNextRowInFIDOrder();
            m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
            if (m_nNextRow1 < 0 || m_nNextRow2 < 0)
                return -1;
        }
        while (true)
        {
            if (m_nNextRow1 < m_nNextRow2)
            {
                m_nNextRow1 = m_poIter1->GetNextRowInFIDOrder();
                if (m_nNextRow1 < 0)
                    return -1;
            }
            else if (m_nNextRow2 < m_nNextRow1)
            {
                m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
                if (m_nNextRow2 < 0)
                    return -1;
            }
            else
                return m_nNextRow1;
        }
    }
};

class FileGDBOrIterator final : public FileGDBIterator
{
    std::unique_ptr<FileGDBIterator> m_poIter1;
    std::unique_ptr<FileGDBIterator> m_poIter2;
    bool m_bIteratorAreExclusive;
    int m_nNextRow1 = -1;
    int m_nNextRow2 = -1;
    bool m_bHasJustReset = true;

  public:
    FileGDBOrIterator(FileGDBIterator *poIter1, FileGDBIterator *poIter2,
                      bool bIteratorAreExclusive)
        : m_poIter1(poIter1), m_poIter2(poIter2),
          m_bIteratorAreExclusive(bIteratorAreExclusive)
    {
    }

    FileGDBTable *GetParentTable() override
    {
        return m_poIter1->GetParentTable();
    }
    void Reset() override
    {
        m_poIter1->Reset();
        m_poIter2->Reset();
        m_nNextRow1 = -1;
        m_nNextRow2 = -1;
        m_bHasJustReset = true;
    }
    int GetNextRowInFIDOrder() override
    {
        if (m_bHasJustReset)
        {
            m_bHasJustReset = false;
            m_nNextRow1 = m_poIter1->GetNextRowInFIDOrder();
            m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
        }
        if (m_nNextRow1 < 0)
        {
            const int nRow = m_nNextRow2;
            if (nRow >= 0)
                m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
            return nRow;
        }
        if (m_nNextRow2 < 0 || m_nNextRow1 < m_nNextRow2)
        {
            const int nRow = m_nNextRow1;
            m_nNextRow1 = m_poIter1->GetNextRowInFIDOrder();
            return nRow;
        }
        if (m_nNextRow2 < m_nNextRow1)
        {
            const int nRow = m_nNextRow2;
            m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
            return nRow;
        }
        if (m_bIteratorAreExclusive)
            FGDB_REPORT();
        const int nRow = m_nNextRow1;
        m_nNextRow1 = m_poIter1->GetNextRowInFIDOrder();
        m_nNextRow2 = m_poIter2->GetNextRowInFIDOrder();
        return nRow;
    }
    int CountRows() override
    {
        if (m_bIteratorAreExclusive)
            return m_poIter1->CountRows() + m_poIter2->CountRows();
        return FileGDBIterator::CountRows();
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Page walker                                                         */
/* ------------------------------------------------------------------------ */

bool FileGDBIndexIteratorBase::ReadIndexTrailer(const std::string &osPath)
{
    m_fpCurIdx = VUQFOpenL(osPath.c_str(), "rb");
    if (m_fpCurIdx == nullptr)
    {
        FGDB_FAIL();
        return false;
    }
    VUQFSeekL(m_fpCurIdx, 0, SEEK_END);
    const vuq_l_offset nFileSize = VUQFTellL(m_fpCurIdx);
    if (nFileSize < kIndexPageSize + kIndexTrailerSize)
    {
        FGDB_FAIL();
        return false;
    }
    uint8_t abyTrailer[kIndexTrailerSize];
    if (VUQFSeekL(m_fpCurIdx, nFileSize - kIndexTrailerSize, SEEK_SET) != 0 ||
        VUQFReadL(abyTrailer, kIndexTrailerSize, 1, m_fpCurIdx) != 1)
    {
        FGDB_FAIL();
        return false;
    }
    m_nValueSize = abyTrailer[0];
    m_nMaxPerPages = (kIndexPageSize - 12) / (m_nValueSize + 4);
    m_nOffsetFirstValInPage = 12 + 4 * m_nMaxPerPages;
    if (GetUInt32(abyTrailer + 2) != 1)
    {
        FGDB_FAIL();
        return false;
    }
    m_nIndexDepth = GetUInt32(abyTrailer + 6);
    if (m_nIndexDepth < 1 || m_nIndexDepth > 4)
    {
        FGDB_FAIL();
        return false;
    }
    const int32_t nValueCount = GetInt32(abyTrailer + 10);
    if (nValueCount < 0)
        return false;
    m_nValueCountInIdx = static_cast<uint32_t>(nValueCount);
    if (m_nValueCountInIdx == 0 && m_nIndexDepth == 1)
    {
        uint8_t abyCount[4];
        if (VUQFSeekL(m_fpCurIdx, 4, SEEK_SET) != 0 ||
            VUQFReadL(abyCount, 4, 1, m_fpCurIdx) != 1)
        {
            FGDB_FAIL();
            return false;
        }
        m_nValueCountInIdx = GetUInt32(abyCount);
        return true;
    }
    if (m_nValueCountInIdx < m_nMaxPerPages && m_nIndexDepth > 1)
        return false;
    return true;
}

void FileGDBIndexIteratorBase::ResetWalker()
{
    m_anCurPageIdx[0] =
        m_bAscending ? m_anFirstPageIdx[0] - 1 : m_anLastPageIdx[0] + 1;
    for (int i = 1; i < kMaxInnerLevels; i++)
    {
        m_anFirstPageIdx[i] = -1;
        m_anLastPageIdx[i] = -1;
        m_anCurPageIdx[i] = -1;
    }
    for (auto &nPage : m_anLastPageNumber)
        nPage = 0;
    m_iCurFeatureInPage = 0;
    m_nFeaturesInPage = 0;
    m_bEOF = m_nValueCountInIdx == 0;
}

bool FileGDBIndexIteratorBase::AdvancePage(int iLevel)
{
    const bool bAtEnd =
        m_bAscending ? m_anCurPageIdx[iLevel] == m_anLastPageIdx[iLevel]
                     : m_anCurPageIdx[iLevel] == m_anFirstPageIdx[iLevel];
    if (bAtEnd)
    {
        if (iLevel == 0 || !AdvancePage(iLevel - 1))
            return false;
        const uint32_t nPage = ReadChildPageNumber(iLevel - 1);
        if (nPage == 0)
            return false;
        if (!FindChildRange(iLevel, nPage))
        {
            FGDB_FAIL();
            return false;
        }
        m_anCurPageIdx[iLevel] = m_bAscending ? m_anFirstPageIdx[iLevel]
                                              : m_anLastPageIdx[iLevel];
    }
    else
    {
        m_anCurPageIdx[iLevel] += m_bAscending ? 1 : -1;
    }
    return true;
}

uint32_t FileGDBIndexIteratorBase::ReadChildPageNumber(int iLevel)
{
    auto ChildAt = [this, iLevel]() -> int64_t
    {
        const int iCur = m_anCurPageIdx[iLevel];
        if (iCur < 0 || iCur > m_anSubPageCount[iLevel])
            return -1;
        return GetUInt32(m_abyPage[iLevel] + 8 + 4 * iCur);
    };
    int64_t nPage = ChildAt();
    if (nPage >= 0 && nPage == m_anLastPageNumber[iLevel])
    {
        if (!AdvancePage(iLevel))
            return 0;
        nPage = ChildAt();
    }
    if (nPage < 2)
    {
        FGDB_FAIL();
        return 0;
    }
    m_anLastPageNumber[iLevel] = static_cast<uint32_t>(nPage);
    return static_cast<uint32_t>(nPage);
}

bool FileGDBIndexIteratorBase::LoadNextLeafPage()
{
    uint32_t nPage;
    if (m_nIndexDepth == 1)
    {
        if (m_anCurPageIdx[0] == m_anLastPageIdx[0])
            return false;
        m_anCurPageIdx[0] += m_bAscending ? 1 : -1;
        nPage = 1;
    }
    else
    {
        if (!AdvancePage(static_cast<int>(m_nIndexDepth) - 2))
            return false;
        nPage = ReadChildPageNumber(static_cast<int>(m_nIndexDepth) - 2);
        if (nPage < 2)
            return false;
    }
    if (!m_oCacheFeaturePage.Fetch(m_fpCurIdx, nPage, m_abyPageFeature))
    {
        FGDB_FAIL();
        return false;
    }
    const uint32_t nEntries = GetUInt32(m_abyPageFeature + 4);
    if (nEntries > m_nMaxPerPages)
    {
        FGDB_FAIL();
        return false;
    }
    m_nFeaturesInPage = static_cast<int>(nEntries);
    m_iCurFeatureInPage = m_bAscending ? 0 : m_nFeaturesInPage - 1;
    return nEntries != 0;
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Attribute index iterator                                            */
/* ------------------------------------------------------------------------ */

const char *OperatorText(FileGDBIndexOperator eOp)
{
    switch (eOp)
    {
        case FGSO_ISNOTNULL:
            return "IS NOT NULL";
        case FGSO_LT:
            return "<";
        case FGSO_LE:
            return "<=";
        case FGSO_EQ:
            return "=";
        case FGSO_GE:
            return ">=";
        case FGSO_GT:
            return ">";
    }
    return "";
}

double DateFieldToDays(const ZEKField *psValue)
{
    struct tm brokendowntime;
    memset(&brokendowntime, 0, sizeof(brokendowntime));
    brokendowntime.tm_year = psValue->Date.Year - 1900;
    brokendowntime.tm_mon = psValue->Date.Month - 1;
    brokendowntime.tm_mday = psValue->Date.Day;
    brokendowntime.tm_hour = psValue->Date.Hour;
    brokendowntime.tm_min = psValue->Date.Minute;
    brokendowntime.tm_sec = static_cast<int>(psValue->Date.Second);
    return static_cast<double>(QOXYMDHMSToUnixTime(&brokendowntime)) /
               86400.0 +
           25569.0;
}

class FileGDBIndexIterator final : public FileGDBIterator,
                                   public FileGDBIndexIteratorBase
{
    FileGDBFieldType m_eFieldType = FileGDBFieldType::Undefined;
    FileGDBIndexOperator m_eOp = FGSO_ISNOTNULL;
    int m_nValueInt = 0;
    double m_dfValue = 0.0;
    uint16_t m_asUTF16Str[80] = {};
    int m_nStrLen = 0;
    char m_szGUID[39] = {};
    bool m_bEvaluateToFALSE = false;
    std::vector<int> m_anSortedRows{};
    int m_nSortedCount = -1;
    int m_iSorted = 0;
    ZEKField m_sMin;
    ZEKField m_sMax;
    char m_szMin[321] = {};
    char m_szMax[321] = {};

    int CompareKey(const uint8_t *pabyKey) const;
    int GetNextMatchingRow();
    const ZEKField *ReadExtremeKey(bool bMax, int &eOutType);

  public:
    FileGDBIndexIterator(FileGDBTable *poParent, bool bAscending)
        : FileGDBIndexIteratorBase(poParent, bAscending)
    {
        ZEK_RawField_SetUnset(&m_sMin);
        ZEK_RawField_SetUnset(&m_sMax);
    }

    bool ApplyConstraint(int nFieldIdx, FileGDBIndexOperator eOp,
                         ZEKFieldType eValueType, const ZEKField *psValue);
    bool FindChildRange(int iLevel, uint32_t nPage) override;

    FileGDBTable *GetParentTable() override
    {
        return m_poParent;
    }
    void Reset() override
    {
        ResetWalker();
        m_iSorted = 0;
        if (m_bEvaluateToFALSE)
            m_bEOF = true;
    }
    int GetNextRowInFIDOrder() override;
    int CountRows() override;
    const ZEKField *GetMinimumValue(int &eOutType) override;
    const ZEKField *GetMaximumValue(int &eOutType) override;
    bool GetValueStatistics(double &dfMin, double &dfMax, double &dfSum,
                            int &nCount) override;
    int GetNextRowInValueOrder() override
    {
        return GetNextMatchingRow();
    }
};

bool FileGDBIndexIterator::ApplyConstraint(int nFieldIdx,
                                           FileGDBIndexOperator eOp,
                                           ZEKFieldType eValueType,
                                           const ZEKField *psValue)
{
    if (nFieldIdx < 0 || nFieldIdx >= m_poParent->GetFieldCount())
    {
        FGDB_FAIL();
        return false;
    }
    FileGDBField *poField = m_poParent->GetField(nFieldIdx);
    if (!poField->HasIndex())
    {
        FGDB_FAIL();
        return false;
    }
    m_eFieldType = poField->GetType();
    switch (m_eFieldType)
    {
        case FileGDBFieldType::Int16:
        case FileGDBFieldType::Int32:
        case FileGDBFieldType::Float32:
        case FileGDBFieldType::Float64:
        case FileGDBFieldType::String:
        case FileGDBFieldType::DateTime:
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
            break;
        default:
            FGDB_FAIL();
            return false;
    }
    if (eOp != FGSO_ISNOTNULL && psValue == nullptr)
    {
        FGDB_FAIL();
        return false;
    }
    m_eOp = eOp;

    const std::string osAtxName =
        QOXResetExtension(m_poParent->GetFilename().c_str(),
                          (poField->GetIndex()->GetIndexName() + ".atx")
                              .c_str());
    if (!ReadIndexTrailer(osAtxName))
        return false;
    if (m_nValueCountInIdx >
        static_cast<uint32_t>(m_poParent->GetValidRecordCount()))
    {
        FGDB_FAIL();
        return false;
    }

    const bool bHasValue = eOp != FGSO_ISNOTNULL;
    switch (m_eFieldType)
    {
        case FileGDBFieldType::Int16:
        case FileGDBFieldType::Int32:
        {
            const uint32_t nWidth =
                m_eFieldType == FileGDBFieldType::Int16 ? 2 : 4;
            if (m_nValueSize != nWidth ||
                (bHasValue && eValueType != ZFTInteger))
            {
                FGDB_FAIL();
                return false;
            }
            if (bHasValue)
                m_nValueInt = psValue->Integer;
            break;
        }
        case FileGDBFieldType::Float32:
        case FileGDBFieldType::Float64:
        {
            const uint32_t nWidth =
                m_eFieldType == FileGDBFieldType::Float32 ? 4 : 8;
            if (m_nValueSize != nWidth ||
                (bHasValue && eValueType != ZFTReal))
            {
                FGDB_FAIL();
                return false;
            }
            if (bHasValue)
                m_dfValue = psValue->Real;
            break;
        }
        case FileGDBFieldType::DateTime:
        {
            if (m_nValueSize != 8 ||
                (bHasValue && eValueType != ZFTReal &&
                 eValueType != ZFTDate && eValueType != ZFTTime &&
                 eValueType != ZFTDateTime))
            {
                FGDB_FAIL();
                return false;
            }
            if (bHasValue)
                m_dfValue = eValueType == ZFTReal ? psValue->Real
                                                  : DateFieldToDays(psValue);
            break;
        }
        case FileGDBFieldType::String:
        {
            if (m_nValueSize == 0 || (m_nValueSize % 2) != 0 ||
                m_nValueSize > 160 || (bHasValue && eValueType != ZFTString))
            {
                FGDB_FAIL();
                return false;
            }
            if (bHasValue)
            {
                wchar_t *pwszValue = QOXRecodeToWChar(
                    psValue->String ? psValue->String : "", "UTF-8", "UCS-2");
                if (pwszValue == nullptr)
                {
                    FGDB_FAIL();
                    return false;
                }
                int nLen = 0;
                while (pwszValue[nLen] != 0)
                    nLen++;
                const int nMaxLen = static_cast<int>(m_nValueSize / 2);
                if (nLen > nMaxLen)
                {
                    VUQFree(pwszValue);
                    FGDB_FAIL();
                    return false;
                }
                for (int i = 0; i < nLen; i++)
                    m_asUTF16Str[i] = static_cast<uint16_t>(pwszValue[i]);
                VUQFree(pwszValue);
                for (int i = nLen; i < nMaxLen; i++)
                    m_asUTF16Str[i] = 0x20;
                m_nStrLen = nMaxLen;
            }
            break;
        }
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
        {
            if (m_nValueSize != 38 || (bHasValue && eValueType != ZFTString))
            {
                FGDB_FAIL();
                return false;
            }
            if (bHasValue)
            {
                const char *pszValue =
                    psValue->String ? psValue->String : "";
                memset(m_szGUID, 0, sizeof(m_szGUID));
                strncpy(m_szGUID, pszValue, 38);
                if (eOp == FGSO_EQ && strlen(pszValue) != 38)
                    m_bEvaluateToFALSE = true;
            }
            break;
        }
        default:
            break;
    }

    if (m_nValueCountInIdx > 0)
    {
        if (m_nIndexDepth == 1)
        {
            m_anFirstPageIdx[0] = 0;
            m_anLastPageIdx[0] = 0;
        }
        else if (!FindChildRange(0, 1))
            return false;
    }

    std::string osValue;
    if (bHasValue)
    {
        switch (eValueType)
        {
            case ZFTInteger:
                osValue = QOXSPrintf("%d", psValue->Integer);
                break;
            case ZFTReal:
                osValue = QOXSPrintf("%.18g", psValue->Real);
                break;
            case ZFTString:
                osValue = psValue->String ? psValue->String : "";
                break;
            case ZFTDate:
                osValue = QOXSPrintf("%04d/%02d/%02d", psValue->Date.Year,
                                     psValue->Date.Month, psValue->Date.Day);
                break;
            case ZFTTime:
                osValue = QOXSPrintf("%02d:%02d:%02d", psValue->Date.Hour,
                                     psValue->Date.Minute,
                                     static_cast<int>(psValue->Date.Second));
                break;
            case ZFTDateTime:
                osValue = QOXSPrintf(
                    "%04d/%02d/%02d %02d:%02d:%02d", psValue->Date.Year,
                    psValue->Date.Month, psValue->Date.Day, psValue->Date.Hour,
                    psValue->Date.Minute,
                    static_cast<int>(psValue->Date.Second));
                break;
            default:
                break;
        }
    }
    QOXDebug("ZazoRuzoZER", "Using index on field %s (%s %s)",
             poField->GetName().c_str(), OperatorText(eOp), osValue.c_str());

    Reset();
    return true;
}

int FileGDBIndexIterator::CompareKey(const uint8_t *pabyKey) const
{
    switch (m_eFieldType)
    {
        case FileGDBFieldType::Int16:
        case FileGDBFieldType::Int32:
        {
            const int nKey =
                m_eFieldType == FileGDBFieldType::Int16
                    ? static_cast<int16_t>(GetUInt16(pabyKey))
                    : GetInt32(pabyKey);
            return m_nValueInt < nKey ? -1 : m_nValueInt == nKey ? 0 : 1;
        }
        case FileGDBFieldType::Float32:
        case FileGDBFieldType::Float64:
        {
            const double dfKey = m_eFieldType == FileGDBFieldType::Float32
                                     ? GetFloat32(pabyKey)
                                     : GetFloat64(pabyKey);
            if (m_dfValue < dfKey)
                return -1;
            if (m_dfValue == dfKey)
                return 0;
            return 1;
        }
        case FileGDBFieldType::DateTime:
        {
            const double dfKey = GetFloat64(pabyKey);
            if (m_dfValue < dfKey - 1e-10)
                return -1;
            if (m_dfValue > dfKey + 1e-10)
                return 1;
            return 0;
        }
        case FileGDBFieldType::String:
        {
            for (int i = 0; i < m_nStrLen; i++)
            {
                const uint16_t nKey = GetUInt16(pabyKey + 2 * i);
                if (m_asUTF16Str[i] < nKey)
                    return -1;
                if (m_asUTF16Str[i] > nKey)
                    return 1;
            }
            return 0;
        }
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
        {
            const int nCmp = memcmp(m_szGUID, pabyKey, 38);
            return nCmp < 0 ? -1 : nCmp == 0 ? 0 : 1;
        }
        default:
            return 0;
    }
}

bool FileGDBIndexIterator::FindChildRange(int iLevel, uint32_t nPage)
{
    if (!LoadInnerPage(iLevel, nPage, false))
        return false;
    const int nSubPages = m_anSubPageCount[iLevel];
    if (m_nIndexDepth == 2 && iLevel == 0 &&
        static_cast<uint64_t>(m_nMaxPerPages) * (nSubPages + 1) <
            m_nValueCountInIdx)
    {
        FGDB_FAIL();
        return false;
    }
    if (m_eOp == FGSO_ISNOTNULL)
    {
        m_anFirstPageIdx[iLevel] = 0;
        m_anLastPageIdx[iLevel] = nSubPages;
        return true;
    }
    int nFirst = -1, nLast = -1;
    const uint8_t *pabyKeys = m_abyPage[iLevel] + m_nOffsetFirstValInPage;
    for (int i = 0; i < nSubPages; i++)
    {
        const int nCmp = CompareKey(pabyKeys + m_nValueSize * i);
        bool bStop = false;
        switch (m_eOp)
        {
            case FGSO_LT:
            case FGSO_LE:
                if (nFirst < 0)
                    nFirst = i;
                nLast = i;
                bStop = nCmp < 0;
                break;
            case FGSO_EQ:
                if (nFirst < 0)
                {
                    if (nCmp <= 0)
                        nFirst = nLast = i;
                }
                else if (nCmp == 0)
                    nLast = i;
                else
                    bStop = true;
                break;
            case FGSO_GE:
                if (nCmp <= 0)
                {
                    nFirst = i;
                    nLast = nSubPages;
                    bStop = true;
                }
                break;
            case FGSO_GT:
                if (nCmp < 0)
                {
                    nFirst = i;
                    nLast = nSubPages;
                    bStop = true;
                }
                break;
            case FGSO_ISNOTNULL:
                break;
        }
        if (bStop)
            break;
    }
    if (nFirst < 0)
    {
        nFirst = nSubPages;
        nLast = nSubPages;
    }
    else if (nLast < nSubPages)
    {
        nLast++;
    }
    m_anFirstPageIdx[iLevel] = nFirst;
    m_anLastPageIdx[iLevel] = nLast;
    return true;
}

int FileGDBIndexIterator::GetNextMatchingRow()
{
    if (m_bEOF)
        return -1;
    while (true)
    {
        if (m_iCurFeatureInPage < 0 ||
            m_iCurFeatureInPage >= m_nFeaturesInPage)
        {
            if (!LoadNextLeafPage())
            {
                m_bEOF = true;
                return -1;
            }
            continue;
        }
        bool bMatch = true;
        if (m_eOp != FGSO_ISNOTNULL)
        {
            const int nCmp = CompareKey(LeafKey(m_iCurFeatureInPage));
            switch (m_eOp)
            {
                case FGSO_LT:
                    if (m_bAscending && nCmp <= 0)
                    {
                        m_bEOF = true;
                        return -1;
                    }
                    bMatch = nCmp > 0;
                    break;
                case FGSO_LE:
                    if (m_bAscending && nCmp < 0)
                    {
                        m_bEOF = true;
                        return -1;
                    }
                    bMatch = nCmp >= 0;
                    break;
                case FGSO_EQ:
                    if (m_bAscending && nCmp < 0)
                    {
                        m_bEOF = true;
                        return -1;
                    }
                    bMatch = nCmp == 0;
                    break;
                case FGSO_GE:
                    bMatch = nCmp <= 0;
                    break;
                case FGSO_GT:
                    bMatch = nCmp < 0;
                    break;
                case FGSO_ISNOTNULL:
                    break;
            }
        }
        const int iEntry = m_iCurFeatureInPage;
        m_iCurFeatureInPage += m_bAscending ? 1 : -1;
        if (!bMatch)
            continue;
        const uint32_t nRow = LeafRow(iEntry);
        if (nRow < 1 ||
            nRow > static_cast<uint32_t>(m_poParent->GetTotalRecordCount()))
        {
            m_bEOF = true;
            FGDB_FAIL();
            return -1;
        }
        return static_cast<int>(nRow - 1);
    }
}

int FileGDBIndexIterator::GetNextRowInFIDOrder()
{
    // Equal keys are stored by ascending row number: an ascending walk
    // gives them in row order, a descending one in reverse.
    if (m_eOp == FGSO_EQ && m_bAscending)
        return GetNextMatchingRow();
    if (m_nSortedCount < 0)
    {
        Reset();
        m_anSortedRows.clear();
        try
        {
            while (true)
            {
                const int nRow = GetNextMatchingRow();
                if (nRow < 0)
                    break;
                if (m_anSortedRows.size() == m_anSortedRows.capacity())
                    m_anSortedRows.reserve(m_anSortedRows.size() * 4 / 3 +
                                           16);
                m_anSortedRows.push_back(nRow);
            }
        }
        catch (const std::bad_alloc &)
        {
            m_anSortedRows.clear();
            QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        }
        std::sort(m_anSortedRows.begin(), m_anSortedRows.end());
        m_nSortedCount = static_cast<int>(m_anSortedRows.size());
        m_iSorted = 0;
    }
    if (m_iSorted < m_nSortedCount)
        return m_anSortedRows[m_iSorted++];
    return -1;
}

int FileGDBIndexIterator::CountRows()
{
    if (m_nSortedCount >= 0)
        return m_nSortedCount;
    const bool bSaveAscending = m_bAscending;
    m_bAscending = true;
    Reset();
    int nCount = 0;
    while (GetNextMatchingRow() >= 0)
        nCount++;
    m_bAscending = bSaveAscending;
    Reset();
    return nCount;
}

const ZEKField *FileGDBIndexIterator::ReadExtremeKey(bool bMax, int &eOutType)
{
    eOutType = -1;
    if (m_nValueCountInIdx == 0)
        return nullptr;
    std::vector<uint8_t> abyPage(kIndexPageSize);
    uint32_t nPage = 1;
    for (uint32_t iLevel = 0; iLevel + 1 < m_nIndexDepth; iLevel++)
    {
        if (!ReadIndexPage(m_fpCurIdx, nPage, abyPage.data()))
        {
            FGDB_FAIL();
            return nullptr;
        }
        const uint32_t nEntries = GetUInt32(abyPage.data() + 4);
        if (nEntries < 1 || nEntries > m_nMaxPerPages)
        {
            FGDB_FAIL();
            return nullptr;
        }
        nPage = GetUInt32(abyPage.data() + 8 + 4 * (bMax ? nEntries : 0));
        if (nPage < 2)
        {
            FGDB_FAIL();
            return nullptr;
        }
    }
    if (!ReadIndexPage(m_fpCurIdx, nPage, abyPage.data()))
    {
        FGDB_FAIL();
        return nullptr;
    }
    const uint32_t nEntries = GetUInt32(abyPage.data() + 4);
    if (nEntries < 1 || nEntries > m_nMaxPerPages)
    {
        FGDB_FAIL();
        return nullptr;
    }
    const uint8_t *pabyKey = abyPage.data() + m_nOffsetFirstValInPage +
                             m_nValueSize * (bMax ? nEntries - 1 : 0);
    ZEKField &sField = bMax ? m_sMax : m_sMin;
    char *pszBuffer = bMax ? m_szMax : m_szMin;
    switch (m_eFieldType)
    {
        case FileGDBFieldType::Int16:
            sField.Integer = static_cast<int16_t>(GetUInt16(pabyKey));
            eOutType = ZFTInteger;
            break;
        case FileGDBFieldType::Int32:
            sField.Integer = GetInt32(pabyKey);
            eOutType = ZFTInteger;
            break;
        case FileGDBFieldType::Float32:
            sField.Real = GetFloat32(pabyKey);
            eOutType = ZFTReal;
            break;
        case FileGDBFieldType::Float64:
            sField.Real = GetFloat64(pabyKey);
            eOutType = ZFTReal;
            break;
        case FileGDBFieldType::DateTime:
            FileGDBDoubleDateToZEKDate(GetFloat64(pabyKey), &sField);
            eOutType = ZFTDateTime;
            break;
        case FileGDBFieldType::String:
        {
            const int nUnits = static_cast<int>(m_nValueSize / 2);
            std::vector<wchar_t> awch(static_cast<size_t>(nUnits) + 1, 0);
            for (int i = 0; i < nUnits; i++)
                awch[i] = GetUInt16(pabyKey + 2 * i);
            char *pszUTF8 = QOXRecodeFromWChar(awch.data(), "UCS-2", "UTF-8");
            if (pszUTF8 == nullptr || strlen(pszUTF8) >= 321)
            {
                VUQFree(pszUTF8);
                FGDB_FAIL();
                return nullptr;
            }
            strcpy(pszBuffer, pszUTF8);
            VUQFree(pszUTF8);
            sField.String = pszBuffer;
            eOutType = ZFTString;
            break;
        }
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
            memcpy(pszBuffer, pabyKey, 38);
            pszBuffer[38] = 0;
            sField.String = pszBuffer;
            eOutType = ZFTString;
            break;
        default:
            return nullptr;
    }
    return &sField;
}

const ZEKField *FileGDBIndexIterator::GetMinimumValue(int &eOutType)
{
    if (m_eOp != FGSO_ISNOTNULL)
        return FileGDBIterator::GetMinimumValue(eOutType);
    return ReadExtremeKey(false, eOutType);
}

const ZEKField *FileGDBIndexIterator::GetMaximumValue(int &eOutType)
{
    if (m_eOp != FGSO_ISNOTNULL)
        return FileGDBIterator::GetMaximumValue(eOutType);
    return ReadExtremeKey(true, eOutType);
}

bool FileGDBIndexIterator::GetValueStatistics(double &dfMin, double &dfMax,
                                              double &dfSum, int &nCount)
{
    dfMin = 0.0;
    dfMax = 0.0;
    dfSum = 0.0;
    nCount = 0;
    const bool bNumeric = m_eFieldType == FileGDBFieldType::Int16 ||
                          m_eFieldType == FileGDBFieldType::Int32 ||
                          m_eFieldType == FileGDBFieldType::Float32 ||
                          m_eFieldType == FileGDBFieldType::Float64 ||
                          m_eFieldType == FileGDBFieldType::DateTime;
    if (m_eOp != FGSO_ISNOTNULL || !bNumeric)
    {
        FGDB_FAIL();
        return false;
    }
    auto KeyValue = [this](const uint8_t *pabyKey)
    {
        switch (m_eFieldType)
        {
            case FileGDBFieldType::Int16:
                return static_cast<double>(
                    static_cast<int16_t>(GetUInt16(pabyKey)));
            case FileGDBFieldType::Int32:
                return static_cast<double>(GetInt32(pabyKey));
            case FileGDBFieldType::Float32:
                return GetFloat32(pabyKey);
            default:
                return GetFloat64(pabyKey);
        }
    };
    const bool bSaveAscending = m_bAscending;
    m_bAscending = true;
    Reset();
    m_bFailed = false;
    double dfLast = 0.0;
    int nLocalCount = 0;
    double dfLocalSum = 0.0;
    double dfFirst = 0.0;
    while (!m_bEOF)
    {
        if (m_iCurFeatureInPage >= m_nFeaturesInPage)
        {
            if (!LoadNextLeafPage())
                break;
            continue;
        }
        const double dfVal = KeyValue(LeafKey(m_iCurFeatureInPage));
        m_iCurFeatureInPage++;
        if (nLocalCount == 0)
            dfFirst = dfVal;
        dfLast = dfVal;
        dfLocalSum += dfVal;
        nLocalCount++;
    }
    m_bAscending = bSaveAscending;
    const bool bOK = !m_bFailed;
    Reset();
    if (!bOK)
        return false;
    dfMin = dfFirst;
    dfMax = dfLast;
    dfSum = dfLocalSum;
    nCount = nLocalCount;
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Factories                                                           */
/* ------------------------------------------------------------------------ */

FileGDBIterator *FileGDBIterator::CreateForField(FileGDBTable *poParent,
                                                 int nFieldIdx,
                                                 bool bAscending,
                                                 FileGDBIndexOperator eOp,
                                                 ZEKFieldType eValueType,
                                                 const ZEKField *psValue)
{
    auto poIter = std::make_unique<FileGDBIndexIterator>(poParent, bAscending);
    if (!poIter->ApplyConstraint(nFieldIdx, eOp, eValueType, psValue))
        return nullptr;
    return poIter.release();
}

FileGDBIterator *FileGDBIterator::CreateIsNotNull(FileGDBTable *poParent,
                                                  int nFieldIdx,
                                                  bool bAscending)
{
    FileGDBIterator *poIter = CreateForField(
        poParent, nFieldIdx, bAscending, FGSO_ISNOTNULL, ZFTInteger, nullptr);
    if (poIter != nullptr &&
        poIter->CountRows() == poParent->GetTotalRecordCount())
        return new FileGDBTrivialIterator(poIter);
    return poIter;
}

FileGDBIterator *FileGDBIterator::CreateNot(FileGDBIterator *poIterBase)
{
    return new FileGDBNotIterator(poIterBase);
}

FileGDBIterator *FileGDBIterator::CreateAnd(FileGDBIterator *poIter1,
                                            FileGDBIterator *poIter2,
                                            bool bTakeOwnershipOfIterators)
{
    return new FileGDBAndIterator(poIter1, poIter2,
                                  bTakeOwnershipOfIterators);
}

FileGDBIterator *FileGDBIterator::CreateOr(FileGDBIterator *poIter1,
                                           FileGDBIterator *poIter2,
                                           bool bIteratorAreExclusive)
{
    return new FileGDBOrIterator(poIter1, poIter2, bIteratorAreExclusive);
}

/* ------------------------------------------------------------------------ */
/*      Key width of an attribute index                                     */
/* ------------------------------------------------------------------------ */

int FileGDBIndex::GetKeyWidth(const FileGDBTable *poTable) const
{
    const std::string osPath = QOXResetExtension(
        poTable->GetFilename().c_str(), (m_osIndexName + ".atx").c_str());
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return 0;
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nSize = VUQFTellL(fp);
    uint8_t abyTrailer[kIndexTrailerSize];
    const bool bOK =
        nSize >= kIndexPageSize + kIndexTrailerSize &&
        VUQFSeekL(fp, nSize - kIndexTrailerSize, SEEK_SET) == 0 &&
        VUQFReadL(abyTrailer, kIndexTrailerSize, 1, fp) == 1;
    VUQFCloseL(fp);
    return bOK ? abyTrailer[0] : 0;
}

}  // namespace ZazoRuzoZER
