/*
 * filegdbindex_p.h: the B-tree page walker shared by the attribute (".atx")
 * and spatial (".spx") index iterators of the file geodatabase reader.
 */
#ifndef FILEGDBINDEX_P_H_INCLUDED
#define FILEGDBINDEX_P_H_INCLUDED

#include "filegdbtable.h"
#include "filegdbtable_p.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ZazoRuzoZER
{

constexpr int kIndexPageSize = 4096;
constexpr int kIndexTrailerSize = 22;
constexpr int kMaxInnerLevels = 3;

/* Reports a failed check of an index iterator from its own source file. */
#define FGDB_FAIL() Fail(kSourceFile, __LINE__)

/* The two most recently used pages of one level. */
class IndexPageCache
{
    struct Entry
    {
        uint32_t nPage;
        std::vector<uint8_t> abyPage;
    };
    std::vector<Entry> m_aoEntries{};  // most recent first

  public:
    /* Copies page nPage into pabyDst, from the cache or the file. */
    bool Fetch(VUQLFILE *fp, uint32_t nPage, uint8_t *pabyDst)
    {
        for (size_t i = 0; i < m_aoEntries.size(); i++)
        {
            if (m_aoEntries[i].nPage == nPage)
            {
                memcpy(pabyDst, m_aoEntries[i].abyPage.data(), kIndexPageSize);
                if (i != 0)
                    std::swap(m_aoEntries[0], m_aoEntries[i]);
                return true;
            }
        }
        if (VUQFSeekL(fp, static_cast<vuq_l_offset>(nPage - 1) * kIndexPageSize,
                      SEEK_SET) != 0 ||
            VUQFReadL(pabyDst, kIndexPageSize, 1, fp) != 1)
            return false;
        if (m_aoEntries.size() < 2)
        {
            m_aoEntries.insert(m_aoEntries.begin(),
                               Entry{nPage, std::vector<uint8_t>(kIndexPageSize)});
        }
        else
        {
            // The least recently used buffer is reused for the new page.
            Entry oOld = std::move(m_aoEntries.back());
            m_aoEntries.pop_back();
            oOld.nPage = nPage;
            m_aoEntries.insert(m_aoEntries.begin(), std::move(oOld));
        }
        memcpy(m_aoEntries[0].abyPage.data(), pabyDst, kIndexPageSize);
        return true;
    }
    void Clear()
    {
        m_aoEntries.clear();
    }
};

inline bool ReadIndexPage(VUQLFILE *fp, uint32_t nPage, uint8_t *pabyDst)
{
    return VUQFSeekL(fp, static_cast<vuq_l_offset>(nPage - 1) * kIndexPageSize,
                     SEEK_SET) == 0 &&
           VUQFReadL(pabyDst, kIndexPageSize, 1, fp) == 1;
}

class FileGDBIndexIteratorBase
{
  protected:
    FileGDBTable *m_poParent;
    bool m_bAscending;
    VUQLFILE *m_fpCurIdx = nullptr;
    uint32_t m_nValueSize = 0;
    uint32_t m_nMaxPerPages = 0;
    uint32_t m_nOffsetFirstValInPage = 0;
    uint32_t m_nValueCountInIdx = 0;
    uint32_t m_nIndexDepth = 0;

    int m_anFirstPageIdx[kMaxInnerLevels] = {0, 0, 0};
    int m_anLastPageIdx[kMaxInnerLevels] = {0, 0, 0};
    int m_anCurPageIdx[kMaxInnerLevels] = {0, 0, 0};
    int m_anSubPageCount[kMaxInnerLevels] = {0, 0, 0};
    uint32_t m_anLastPageNumber[kMaxInnerLevels] = {0, 0, 0};
    uint8_t m_abyPage[kMaxInnerLevels][kIndexPageSize];

    uint8_t m_abyPageFeature[kIndexPageSize];
    int m_iCurFeatureInPage = 0;
    int m_nFeaturesInPage = 0;
    bool m_bEOF = false;
    bool m_bFailed = false;

    IndexPageCache m_aoCacheLevel[kMaxInnerLevels]{};
    IndexPageCache m_oCacheFeaturePage{};

    FileGDBIndexIteratorBase(FileGDBTable *poParent, bool bAscending)
        : m_poParent(poParent), m_bAscending(bAscending)
    {
        memset(m_abyPage, 0, sizeof(m_abyPage));
        memset(m_abyPageFeature, 0, sizeof(m_abyPageFeature));
    }

    virtual ~FileGDBIndexIteratorBase()
    {
        if (m_fpCurIdx)
            VUQFCloseL(m_fpCurIdx);
        for (auto &oCache : m_aoCacheLevel)
            oCache.Clear();
        m_oCacheFeaturePage.Clear();
    }
    FileGDBIndexIteratorBase(const FileGDBIndexIteratorBase &) = delete;
    FileGDBIndexIteratorBase &
    operator=(const FileGDBIndexIteratorBase &) = delete;

    /* Reports a failed check (with the reporting file and line) and
     * marks the walk as failed. */
    void Fail(const char *pszFile, int nLine)
    {
        FileGDBReportCorruption(pszFile, nLine);
        m_bFailed = true;
    }

    virtual bool FindChildRange(int iLevel, uint32_t nPage) = 0;

    bool ReadIndexTrailer(const std::string &osPath);
    void ResetWalker();
    bool AdvancePage(int iLevel);
    uint32_t ReadChildPageNumber(int iLevel);
    bool LoadNextLeafPage();

    /* Reads an inner page into the buffer of level L and checks its entry
     * count; through the level's cache when bCached. */
    bool LoadInnerPage(int iLevel, uint32_t nPage, bool bCached)
    {
        const bool bRead =
            bCached
                ? m_aoCacheLevel[iLevel].Fetch(m_fpCurIdx, nPage,
                                               m_abyPage[iLevel])
                : ReadIndexPage(m_fpCurIdx, nPage, m_abyPage[iLevel]);
        if (!bRead)
        {
            Fail("zek/zeksf_frmts/zazoruzozer/filegdbindex_p.h", __LINE__);
            return false;
        }
        const uint32_t nEntries = GetUInt32(m_abyPage[iLevel] + 4);
        if (nEntries < 1 || nEntries > m_nMaxPerPages)
        {
            Fail("zek/zeksf_frmts/zazoruzozer/filegdbindex_p.h", __LINE__);
            return false;
        }
        m_anSubPageCount[iLevel] = static_cast<int>(nEntries);
        return true;
    }

    uint32_t LeafRow(int i) const
    {
        return GetUInt32(m_abyPageFeature + 12 + 4 * i);
    }
    const uint8_t *LeafKey(int i) const
    {
        return m_abyPageFeature + m_nOffsetFirstValInPage +
               m_nValueSize * static_cast<uint32_t>(i);
    }
};

}  // namespace ZazoRuzoZER

#endif /* FILEGDBINDEX_P_H_INCLUDED */
