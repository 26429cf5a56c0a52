// A small writer of binary coverages from the published layouts: big-endian
// geometry files with their 100-byte headers and index files, and an INFO
// directory (arc.dir, field definitions, rows) beside the coverage.
#ifndef VOXA_TESTS_AVC_BIN_WRITER_H_INCLUDED
#define VOXA_TESTS_AVC_BIN_WRITER_H_INCLUDED

#include "qox_vuq.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace avctest
{

class BinBuf
{
  public:
    std::vector<unsigned char> m_aby{};
    bool m_bBig = true;

    template <class T> void Put(T v)
    {
        unsigned char ab[sizeof(T)];
        memcpy(ab, &v, sizeof(T));
        if (m_bBig)
            for (size_t i = 0; i < sizeof(T); i++)
                m_aby.push_back(ab[sizeof(T) - 1 - i]);
        else
            m_aby.insert(m_aby.end(), ab, ab + sizeof(T));
    }
    void I32(int32_t v)
    {
        Put(v);
    }
    void I16(int16_t v)
    {
        Put(v);
    }
    void Coord(double v, bool bDouble)
    {
        if (bDouble)
            Put(v);
        else
            Put(static_cast<float>(v));
    }
    void Str(const std::string &os, size_t nLen, char chPad = ' ')
    {
        for (size_t i = 0; i < nLen; i++)
            m_aby.push_back(i < os.size() ? os[i] : chPad);
    }
    void Zeros(size_t n)
    {
        m_aby.insert(m_aby.end(), n, 0);
    }
    size_t Size() const
    {
        return m_aby.size();
    }
    void Save(const std::string &osPath) const
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
            return;
        VUQFWriteL(m_aby.data(), 1, m_aby.size(), fp);
        VUQFCloseL(fp);
    }
};

/* A geometry file: header, then records; an index of (offset, length) in
 * 16-bit words is kept for the arc and polygon files. */
class GeomFile
{
  public:
    BinBuf m_oBody{};
    std::vector<std::pair<int32_t, int32_t>> m_aIndex{};
    bool m_bDouble = false;
    int32_t m_nPrecValue = 1;
    int32_t m_nSignature = 9994;
    /* Header length in words; -1: the real length. */
    int32_t m_nLengthOverride = -1;

    explicit GeomFile(bool bDouble = false)
        : m_bDouble(bDouble), m_nPrecValue(bDouble ? -1 : 1)
    {
    }

    /* Starts a record that carries a record-size field; returns its
     * start. */
    size_t Begin(int32_t nId)
    {
        const size_t nStart = m_oBody.Size();
        m_oBody.I32(nId);
        m_oBody.I32(0);  // patched by End
        return nStart;
    }
    void End(size_t nStart)
    {
        const int32_t nWords =
            static_cast<int32_t>((m_oBody.Size() - nStart - 8) / 2);
        BinBuf oTmp;
        oTmp.I32(nWords);
        memcpy(&m_oBody.m_aby[nStart + 4], oTmp.m_aby.data(), 4);
        m_aIndex.push_back({static_cast<int32_t>((100 + nStart) / 2),
                            nWords + 4});
    }

    void Arc(int32_t nId, int32_t nUser, int32_t nF, int32_t nT, int32_t nL,
             int32_t nR, const std::vector<std::pair<double, double>> &av)
    {
        const size_t n = Begin(nId);
        for (int32_t v : {nUser, nF, nT, nL, nR,
                          static_cast<int32_t>(av.size())})
            m_oBody.I32(v);
        for (const auto &p : av)
        {
            m_oBody.Coord(p.first, m_bDouble);
            m_oBody.Coord(p.second, m_bDouble);
        }
        End(n);
    }
    void Pal(int32_t nId, double x0, double y0, double x1, double y1,
             const std::vector<std::array<int32_t, 3>> &aArcs)
    {
        const size_t n = Begin(nId);
        for (double d : {x0, y0, x1, y1})
            m_oBody.Coord(d, m_bDouble);
        m_oBody.I32(static_cast<int32_t>(aArcs.size()));
        for (const auto &a : aArcs)
            for (int32_t v : a)
                m_oBody.I32(v);
        End(n);
    }
    void Cnt(int32_t nId, double x, double y, const std::vector<int32_t> &an)
    {
        const size_t n = Begin(nId);
        m_oBody.Coord(x, m_bDouble);
        m_oBody.Coord(y, m_bDouble);
        m_oBody.I32(static_cast<int32_t>(an.size()));
        for (int32_t v : an)
            m_oBody.I32(v);
        End(n);
    }
    void Lab(int32_t nValue, int32_t nPoly, double x, double y)
    {
        m_oBody.I32(nValue);
        m_oBody.I32(nPoly);
        for (int i = 0; i < 3; i++)
        {
            m_oBody.Coord(x, m_bDouble);
            m_oBody.Coord(y, m_bDouble);
        }
    }
    /* Long annotation form with one line vertex. */
    void Txt(int32_t nId, int32_t nUser, int32_t nLevel, double x, double y,
             double dHeight, const std::string &osText)
    {
        const size_t n = Begin(nId);
        m_oBody.I32(nUser);
        m_oBody.I32(nLevel);
        m_oBody.Put(0.0f);
        m_oBody.I32(5);  // symbol
        m_oBody.I32(1);  // line vertices
        m_oBody.I32(0);
        m_oBody.I32(static_cast<int32_t>(osText.size()));
        m_oBody.I32(0);  // arrow vertices
        for (int i = 0; i < 40; i++)
            m_oBody.I16(static_cast<int16_t>(i));
        for (double d : {dHeight, 0.0, 0.0})
            m_oBody.Coord(d, m_bDouble);
        m_oBody.Str(osText, (osText.size() + 3) / 4 * 4);
        m_oBody.Coord(x, m_bDouble);
        m_oBody.Coord(y, m_bDouble);
        End(n);
    }

    BinBuf Header(size_t nTotal) const
    {
        BinBuf o;
        o.m_bBig = m_oBody.m_bBig;
        o.I32(m_nSignature);
        o.I32(m_nPrecValue);
        o.I32(0);
        o.Zeros(12);
        o.I32(m_nLengthOverride >= 0 ? m_nLengthOverride
                                     : static_cast<int32_t>(nTotal / 2));
        o.Zeros(72);
        return o;
    }
    void Save(const std::string &osPath, const std::string &osIndex = "") const
    {
        BinBuf o = Header(100 + m_oBody.Size());
        o.m_aby.insert(o.m_aby.end(), m_oBody.m_aby.begin(),
                       m_oBody.m_aby.end());
        o.Save(osPath);
        if (!osIndex.empty())
        {
            BinBuf oIdx;
            for (const auto &e : m_aIndex)
            {
                oIdx.I32(e.first);
                oIdx.I32(e.second);
            }
            BinBuf oFull = Header(100 + oIdx.Size());
            oFull.m_aby.insert(oFull.m_aby.end(), oIdx.m_aby.begin(),
                               oIdx.m_aby.end());
            oFull.Save(osIndex);
        }
    }
};

struct InfoField
{
    const char *pszName;
    int16_t nSize, nWidth, nPrec, nType;  // nType: the tens digit
    int16_t nIndex;
};

/* INFO tables: entries of arc.dir, a ".nit" and a ".dat" per table. */
class InfoDir
{
  public:
    std::string m_osDir;
    BinBuf m_oDir{};
    int m_nTables = 0;

    explicit InfoDir(std::string osDir) : m_osDir(std::move(osDir))
    {
    }

    /* Rows are raw bytes of record-size length, built by the caller. */
    void Table(const std::string &osName, const std::vector<InfoField> &aF,
               const std::vector<BinBuf> &aRows, int16_t nSkip = 0)
    {
        char szBase[16];
        snprintf(szBase, sizeof(szBase), "ARC%04d", m_nTables++);
        int16_t nRecSize = 0, nLive = 0;
        for (const auto &f : aF)
            if (f.nIndex > 0)
            {
                nRecSize = static_cast<int16_t>(nRecSize + f.nSize);
                nLive++;
            }
        m_oDir.Str(osName, 32);
        m_oDir.Str(szBase, 8);
        m_oDir.I16(nLive);
        m_oDir.I16(nRecSize);
        m_oDir.Zeros(18);
        m_oDir.I16(nSkip);
        m_oDir.I32(static_cast<int32_t>(aRows.size()));
        m_oDir.Zeros(10);
        m_oDir.Str("  ", 2);
        m_oDir.Zeros(300);

        BinBuf oNit;
        int16_t nOffset = 1;
        for (const auto &f : aF)
        {
            oNit.Str(f.pszName, 16);
            oNit.I16(f.nSize);
            oNit.I16(-1);
            oNit.I16(nOffset);
            oNit.I16(4);
            oNit.I16(-1);
            oNit.I16(f.nWidth);
            oNit.I16(f.nPrec);
            oNit.I16(f.nType);
            oNit.I16(0);
            for (int i = 0; i < 4; i++)
                oNit.I16(-1);
            oNit.Str("", 16);
            oNit.Zeros(56);
            oNit.I16(f.nIndex);
            oNit.Zeros(28);
            if (f.nIndex > 0)
                nOffset = static_cast<int16_t>(nOffset + f.nSize);
        }
        std::string osLower = szBase;
        for (char &c : osLower)
            c = static_cast<char>(tolower(c));
        oNit.Save(m_osDir + "/" + osLower + ".nit");
        BinBuf oDat;
        for (const auto &r : aRows)
            oDat.m_aby.insert(oDat.m_aby.end(), r.m_aby.begin(),
                              r.m_aby.end());
        oDat.Save(m_osDir + "/" + osLower + ".dat");
    }
    void Save() const
    {
        m_oDir.Save(m_osDir + "/arc.dir");
    }
};

}  // namespace avctest

#endif
