/*
 * filegdbspatialindex.cpp: the spatial index iterator of the file
 * geodatabase reader: the rows whose ".spx" cells meet a rectangle, walked
 * grid level by grid level and column by column.
 */
#include "filegdbindex_p.h"
#include "filegdbtable.h"
#include "filegdbtable_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ZazoRuzoZER
{

static const char *const kSourceFile =
    "zek/zeksf_frmts/zazoruzozer/filegdbspatialindex.cpp";

namespace
{

/* ------------------------------------------------------------------------ */
/*      Spatial index iterator                                              */
/* ------------------------------------------------------------------------ */

class FileGDBSpatialIndexIteratorImpl final
    : public FileGDBSpatialIndexIterator,
      public FileGDBIndexIteratorBase
{
    ZEKEnvelope m_sFilterEnvelope;
    int m_nGridNo = 0;
    int64_t m_nCurX = 0;
    int64_t m_nMaxX = 0;
    int64_t m_nMinVal = 0;
    int64_t m_nMaxVal = 0;
    std::vector<int> m_anFIDs{};
    bool m_bHasBuiltSetFID = false;
    size_t m_nVectorIdx = 0;

    int64_t GridCellCoordinate(double dfVal, int nGrid) const;
    bool ComputeCellKeyRange();
    int GetNextCandidateRow();

    int64_t KeyAt(const uint8_t *pabyPage, int i) const
    {
        return GetInt64(pabyPage + m_nOffsetFirstValInPage + 8 * i);
    }
    bool FindKeyIndexRange(const uint8_t *pabyPage, int n, int &iOut,
                           int &jOut) const;

    /* First key of the index above nTarget, found by one descent from
     * the root (pages read straight from the file). 1: found; 0: there is
     * none (the rightmost leaf holds no key above it); -1: unknown. */
    int FindFirstKeyAbove(int64_t nTarget, int64_t &nKeyOut)
    {
        std::vector<uint8_t> abyPage(kIndexPageSize);
        uint32_t nPage = 1;
        bool bRightmost = true;
        for (uint32_t iLevel = 0; iLevel + 1 < m_nIndexDepth; iLevel++)
        {
            if (!ReadIndexPage(m_fpCurIdx, nPage, abyPage.data()))
                return -1;
            const uint32_t n = GetUInt32(abyPage.data() + 4);
            if (n < 1 || n > m_nMaxPerPages)
                return -1;
            uint32_t iChild = n;
            for (uint32_t i = 0; i < n; i++)
            {
                if (KeyAt(abyPage.data(), static_cast<int>(i)) > nTarget)
                {
                    iChild = i;
                    bRightmost = false;
                    break;
                }
            }
            nPage = GetUInt32(abyPage.data() + 8 + 4 * iChild);
            if (nPage < 2)
                return -1;
        }
        if (!ReadIndexPage(m_fpCurIdx, nPage, abyPage.data()))
            return -1;
        const uint32_t n = GetUInt32(abyPage.data() + 4);
        if (n > m_nMaxPerPages)
            return -1;
        for (uint32_t i = 0; i < n; i++)
        {
            const int64_t nKey = KeyAt(abyPage.data(), static_cast<int>(i));
            if (nKey > nTarget)
            {
                nKeyOut = nKey;
                return 1;
            }
        }
        return bRightmost ? 0 : -1;
    }

    /* The column after the current one to visit. Columns without any key
     * give no row: the walk jumps to the column of the first key above the
     * current column (or to the last column when that key is of another
     * level or there is none), so that a fine grid under a wide rectangle
     * costs one descent per column that holds keys, not one per column. */
    int64_t NextColumnWithKeys()
    {
        const int64_t nNext = m_nCurX + 1;
        if (m_nGridNo >= 2 || m_bFailed || m_nValueCountInIdx == 0)
            return nNext;
        int64_t nKey = 0;
        const int nFound = FindFirstKeyAbove(m_nMaxVal, nKey);
        if (nFound < 0)
            return nNext;
        if (nFound == 0)
            return m_nMaxX;
        const uint64_t nUKey = static_cast<uint64_t>(nKey);
        if (static_cast<int>(nUKey >> 62) != m_nGridNo)
            return m_nMaxX;
        const int64_t nCol = static_cast<int64_t>((nUKey >> 31) & 0x7FFFFFFFU);
        return nCol > nNext ? std::min(nCol, m_nMaxX) : nNext;
    }

  public:
    FileGDBSpatialIndexIteratorImpl(FileGDBTable *poParent,
                                    const ZEKEnvelope &sFilterEnvelope)
        : FileGDBIndexIteratorBase(poParent, true),
          m_sFilterEnvelope(sFilterEnvelope)
    {
    }

    bool OpenSpatialIndex();
    bool RestartGrids();
    bool FindChildRange(int iLevel, uint32_t nPage) override;

    FileGDBTable *GetParentTable() override
    {
        return m_poParent;
    }
    void Reset() override
    {
        RestartGrids();
    }
    int GetNextRowInFIDOrder() override;
    bool SetFilterEnvelope(const ZEKEnvelope &sFilterEnvelope) override
    {
        m_sFilterEnvelope = sFilterEnvelope;
        m_anFIDs.clear();
        m_bHasBuiltSetFID = false;
        return RestartGrids();
    }
};

bool FileGDBSpatialIndexIteratorImpl::OpenSpatialIndex()
{
    const std::string osPath =
        QOXResetExtension(m_poParent->GetFilename().c_str(), "spx");
    if (!ReadIndexTrailer(osPath))
        return false;
    if (m_nValueSize != 8)
    {
        FGDB_FAIL();
        return false;
    }
    return RestartGrids();
}

int64_t FileGDBSpatialIndexIteratorImpl::GridCellCoordinate(double dfVal,
                                                            int nGrid) const
{
    const std::vector<double> &adfGrid =
        m_poParent->GetSpatialIndexGridResolutions();
    const double dfSize0 = adfGrid[0];
    const double dfCell =
        (dfVal / dfSize0 + 536870912.0) / (adfGrid[nGrid] / dfSize0);
    if (!(dfCell >= 0.0))
        return 0;
    if (dfCell > 2147483647.0)
        return 2147483647;
    return static_cast<int64_t>(dfCell);
}

bool FileGDBSpatialIndexIteratorImpl::RestartGrids()
{
    m_nGridNo = 0;
    m_nVectorIdx = 0;
    const std::vector<double> &adfGrid =
        m_poParent->GetSpatialIndexGridResolutions();
    if (adfGrid.empty() || !(adfGrid[0] > 0.0))
        return false;
    m_nCurX = GridCellCoordinate(m_sFilterEnvelope.MinX, 0);
    m_nMaxX = GridCellCoordinate(m_sFilterEnvelope.MaxX, 0);
    return ComputeCellKeyRange();
}

bool FileGDBSpatialIndexIteratorImpl::ComputeCellKeyRange()
{
    const int64_t nY0 = GridCellCoordinate(m_sFilterEnvelope.MinY, m_nGridNo);
    const int64_t nY1 = GridCellCoordinate(m_sFilterEnvelope.MaxY, m_nGridNo);
    const uint64_t nPrefix = (static_cast<uint64_t>(m_nGridNo) << 62) |
                             (static_cast<uint64_t>(m_nCurX) << 31);
    const int64_t nLow = static_cast<int64_t>(nPrefix | static_cast<uint64_t>(nY0));
    const int64_t nHigh = static_cast<int64_t>(nPrefix | static_cast<uint64_t>(nY1));
    if (m_nGridNo < 2)
    {
        m_nMinVal = nLow;
        m_nMaxVal = nHigh;
    }
    else
    {
        m_nMinVal = nHigh;
        m_nMaxVal = nLow;
    }
    if (m_nValueCountInIdx > 0)
    {
        if (m_nIndexDepth == 1)
        {
            m_anFirstPageIdx[0] = 0;
            m_anLastPageIdx[0] = 0;
        }
        else if (!FindChildRange(0, 1))
        {
            FGDB_FAIL();
            return false;
        }
    }
    ResetWalker();
    return true;
}

bool FileGDBSpatialIndexIteratorImpl::FindKeyIndexRange(
    const uint8_t *pabyPage, int n, int &iOut, int &jOut) const
{
    if (n <= 0)
        return false;
    int nLo = 0, nHi = n - 1;
    while (nHi - nLo > 1)
    {
        const int nMid = (nLo + nHi) / 2;
        if (m_nMaxVal < KeyAt(pabyPage, nMid))
            nHi = nMid;
        else
            nLo = nMid;
    }
    int j = nHi;
    while (j >= 0 && KeyAt(pabyPage, j) > m_nMaxVal)
        j--;
    if (j < 0)
        return false;
    nLo = 0;
    nHi = j;
    while (nHi - nLo > 1)
    {
        const int nMid = (nLo + nHi) / 2;
        if (KeyAt(pabyPage, nMid) < m_nMinVal)
            nLo = nMid;
        else
            nHi = nMid;
    }
    int i = nLo;
    while (i < n && KeyAt(pabyPage, i) < m_nMinVal)
        i++;
    if (i == n)
        return false;
    iOut = i;
    jOut = j;
    return true;
}

bool FileGDBSpatialIndexIteratorImpl::FindChildRange(int iLevel,
                                                     uint32_t nPage)
{
    m_anFirstPageIdx[iLevel] = -1;
    m_anLastPageIdx[iLevel] = -1;
    if (!LoadInnerPage(iLevel, nPage, true))
        return false;
    const int n = m_anSubPageCount[iLevel];
    if (m_nMaxVal < KeyAt(m_abyPage[iLevel], 0))
    {
        m_anFirstPageIdx[iLevel] = 0;
        m_anLastPageIdx[iLevel] = 1;
        return true;
    }
    int i = 0, j = 0;
    if (FindKeyIndexRange(m_abyPage[iLevel], n, i, j))
    {
        m_anFirstPageIdx[iLevel] = i;
        m_anLastPageIdx[iLevel] = j < n ? j + 1 : j;
    }
    else
    {
        m_anFirstPageIdx[iLevel] = n;
        m_anLastPageIdx[iLevel] = n;
    }
    return true;
}

int FileGDBSpatialIndexIteratorImpl::GetNextCandidateRow()
{
    if (m_bEOF)
        return -1;
    while (m_iCurFeatureInPage >= m_nFeaturesInPage)
    {
        int i = 0, j = 0;
        if (LoadNextLeafPage() &&
            FindKeyIndexRange(m_abyPageFeature, m_nFeaturesInPage, i, j) &&
            i <= j)
        {
            m_iCurFeatureInPage = i;
            m_nFeaturesInPage = j + 1;
            break;
        }
        if (m_bFailed)
        {
            m_bEOF = true;
            return -1;
        }
        const std::vector<double> &adfGrid =
            m_poParent->GetSpatialIndexGridResolutions();
        if (m_nCurX < m_nMaxX)
        {
            m_nCurX = NextColumnWithKeys();
        }
        else if (static_cast<size_t>(m_nGridNo) + 1 < adfGrid.size() &&
                 adfGrid[m_nGridNo + 1] > 0.0)
        {
            m_nGridNo++;
            m_nCurX = GridCellCoordinate(m_sFilterEnvelope.MinX, m_nGridNo);
            m_nMaxX = GridCellCoordinate(m_sFilterEnvelope.MaxX, m_nGridNo);
        }
        else
        {
            m_bEOF = true;
            return -1;
        }
        if (!ComputeCellKeyRange() || m_bEOF)
        {
            m_bEOF = true;
            return -1;
        }
    }
    const uint32_t nRow = LeafRow(m_iCurFeatureInPage);
    m_iCurFeatureInPage++;
    if (nRow < 1 ||
        nRow > static_cast<uint32_t>(m_poParent->GetTotalRecordCount()))
    {
        m_bEOF = true;
        FGDB_FAIL();
        return -1;
    }
    return static_cast<int>(nRow - 1);
}

int FileGDBSpatialIndexIteratorImpl::GetNextRowInFIDOrder()
{
    if (m_nVectorIdx == 0)
    {
        if (!m_bHasBuiltSetFID)
        {
            m_bHasBuiltSetFID = true;
            while (true)
            {
                const int nRow = GetNextCandidateRow();
                if (nRow < 0)
                    break;
                m_anFIDs.push_back(nRow);
            }
            std::sort(m_anFIDs.begin(), m_anFIDs.end());
        }
        if (m_anFIDs.empty())
            return -1;
        m_nVectorIdx = 1;
        return m_anFIDs[0];
    }
    const int nLast = m_anFIDs[m_nVectorIdx - 1];
    while (m_nVectorIdx < m_anFIDs.size() && m_anFIDs[m_nVectorIdx] == nLast)
        m_nVectorIdx++;
    if (m_nVectorIdx >= m_anFIDs.size())
        return -1;
    return m_anFIDs[m_nVectorIdx++];
}

}  // namespace

FileGDBSpatialIndexIterator *
FileGDBSpatialIndexIterator::CreateForEnvelope(
    FileGDBTable *poParent, const ZEKEnvelope &sFilterEnvelope)
{
    auto poIter = std::make_unique<FileGDBSpatialIndexIteratorImpl>(
        poParent, sFilterEnvelope);
    if (!poIter->OpenSpatialIndex())
        return nullptr;
    return poIter.release();
}

}  // namespace ZazoRuzoZER
