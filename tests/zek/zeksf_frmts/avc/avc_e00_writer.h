// A small writer of E00 exchange files from the published fixed-column
// layout, independent of the reader: sections, records, INFO tables and the
// compressed line form's look (80-column lines with '~' runs).
#ifndef VOXA_TESTS_AVC_E00_WRITER_H_INCLUDED
#define VOXA_TESTS_AVC_E00_WRITER_H_INCLUDED

#include "qox_string.h"
#include "qox_vuq.h"

#include <array>
#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

namespace avctest
{

inline std::string Fmt(const char *pszFormat, ...) QOX_PRINT_FUNC_FORMAT(1, 2);

inline std::string Fmt(const char *pszFormat, ...)
{
    char szBuf[512];
    va_list args;
    va_start(args, pszFormat);
    QOXvsnprintf(szBuf, sizeof(szBuf), pszFormat, args);
    va_end(args);
    return szBuf;
}

/* Integers of width 10, reals as %14.7E (single) or %21.14E (double). */
inline std::string I10(int n)
{
    return Fmt("%10d", n);
}
inline std::string R(double d, bool bDouble)
{
    return bDouble ? Fmt("%21.14E", d) : Fmt("%14.7E", d);
}

struct Vertex
{
    double x, y;
};

class E00Writer
{
  public:
    std::vector<std::string> m_aosLines{};
    bool m_bDouble = false;

    explicit E00Writer(bool bDouble = false, const char *pszHeader =
                                                 "EXP  0 /data/cover.e00")
        : m_bDouble(bDouble)
    {
        m_aosLines.push_back(pszHeader);
    }

    const char *Prec() const
    {
        return m_bDouble ? "3" : "2";
    }
    void Line(const std::string &os)
    {
        m_aosLines.push_back(os);
    }
    void End()
    {
        Line(I10(-1) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0));
    }

    /* Coordinates, two pairs per line in single precision, one in double. */
    void Vertices(const std::vector<Vertex> &av)
    {
        if (m_bDouble)
        {
            for (const auto &v : av)
                Line(R(v.x, true) + R(v.y, true));
            return;
        }
        for (size_t i = 0; i < av.size(); i += 2)
        {
            std::string os = R(av[i].x, false) + R(av[i].y, false);
            if (i + 1 < av.size())
                os += R(av[i + 1].x, false) + R(av[i + 1].y, false);
            Line(os);
        }
    }

    struct Arc
    {
        int nId, nUserId, nFrom, nTo, nLeft, nRight;
        std::vector<Vertex> av;
    };
    void ArcSection(const std::vector<Arc> &aArcs)
    {
        Line(std::string("ARC  ") + Prec());
        for (const auto &a : aArcs)
        {
            Line(I10(a.nId) + I10(a.nUserId) + I10(a.nFrom) + I10(a.nTo) +
                 I10(a.nLeft) + I10(a.nRight) +
                 I10(static_cast<int>(a.av.size())));
            Vertices(a.av);
        }
        End();
    }

    struct Pal
    {
        Vertex sMin, sMax;
        std::vector<std::array<int, 3>> aArcs;  // arc id, from node, adj poly
    };
    void PalSection(const std::vector<Pal> &aPal, const char *pszKw = "PAL")
    {
        Line(std::string(pszKw) + "  " + Prec());
        PalRecords(aPal);
        End();
    }
    void PalRecords(const std::vector<Pal> &aPal)
    {
        for (const auto &p : aPal)
        {
            const std::string osHead =
                I10(static_cast<int>(p.aArcs.size())) + R(p.sMin.x, m_bDouble) +
                R(p.sMin.y, m_bDouble);
            if (m_bDouble)
            {
                Line(osHead);
                Line(R(p.sMax.x, true) + R(p.sMax.y, true));
            }
            else
                Line(osHead + R(p.sMax.x, false) + R(p.sMax.y, false));
            for (size_t i = 0; i < p.aArcs.size(); i += 2)
            {
                std::string os = I10(p.aArcs[i][0]) + I10(p.aArcs[i][1]) +
                                 I10(p.aArcs[i][2]);
                if (i + 1 < p.aArcs.size())
                    os += I10(p.aArcs[i + 1][0]) + I10(p.aArcs[i + 1][1]) +
                          I10(p.aArcs[i + 1][2]);
                Line(os);
            }
        }
    }

    void CntSection(const std::vector<std::pair<Vertex, std::vector<int>>> &a)
    {
        Line(std::string("CNT  ") + Prec());
        for (const auto &c : a)
        {
            Line(I10(static_cast<int>(c.second.size())) +
                 R(c.first.x, m_bDouble) + R(c.first.y, m_bDouble));
            std::string os;
            for (size_t i = 0; i < c.second.size(); i++)
            {
                os += I10(c.second[i]);
                if (i % 8 == 7)
                {
                    Line(os);
                    os.clear();
                }
            }
            if (!os.empty())
                Line(os);
        }
        End();
    }

    struct Lab
    {
        int nValue, nPoly;
        Vertex v;
    };
    void LabSection(const std::vector<Lab> &a)
    {
        Line(std::string("LAB  ") + Prec());
        for (const auto &l : a)
        {
            Line(I10(l.nValue) + I10(l.nPoly) + R(l.v.x, m_bDouble) +
                 R(l.v.y, m_bDouble));
            if (m_bDouble)
            {
                Line(R(l.v.x, true) + R(l.v.y, true));
                Line(R(l.v.x, true) + R(l.v.y, true));
            }
            else
                Line(R(l.v.x, false) + R(l.v.y, false) + R(l.v.x, false) +
                     R(l.v.y, false));
        }
        End();
    }

    void TolSection()
    {
        Line(std::string("TOL  ") + Prec());
        for (int i = 1; i <= 3; i++)
            Line(I10(i) + I10(0) + R(0.001 * i, m_bDouble));
        End();
    }

    void PrjSection(const std::vector<std::string> &aos)
    {
        Line(std::string("PRJ  ") + Prec());
        for (const auto &os : aos)
            Line(os);
        Line("EOP");
    }

    /* Text lines of at most 80 characters, trailing blanks cut. */
    void TextLines(const std::string &osText)
    {
        const size_t nLines = osText.empty() ? 1 : (osText.size() + 79) / 80;
        for (size_t i = 0; i < nLines; i++)
            Line(i * 80 < osText.size() ? osText.substr(i * 80, 80) : "");
    }

    /* One TXT record with a single line vertex and no arrow. */
    void TxtRecord(int nLevel, const Vertex &v, double dHeight,
                   const std::string &osText)
    {
        const int nChars = static_cast<int>(osText.size());
        Line(I10(nLevel) + I10(1) + I10(0) + I10(7) + I10(nChars));
        std::vector<double> adf(15, 0.0);
        adf[0] = v.x;  // x of line vertex 1
        adf[4] = v.y;  // y of line vertex 1
        adf[14] = dHeight;
        const int nPer = m_bDouble ? 3 : 5;
        for (int l = 0; l < 15 / nPer; l++)
        {
            std::string os;
            for (int k = 0; k < nPer; k++)
                os += R(adf[l * nPer + k], m_bDouble);
            Line(os);
        }
        Line(R(0.0, false));
        TextLines(osText);
    }

    /* One TX6 record with the given line vertices and no arrow. */
    void Tx6Record(int nUserId, int nLevel, const std::vector<Vertex> &av,
                   double dHeight, const std::string &osText)
    {
        const int nChars = static_cast<int>(osText.size());
        Line(I10(nUserId) + I10(nLevel) + I10(static_cast<int>(av.size())) +
             I10(0) + I10(5) + I10(0) + I10(nChars));
        for (int l = 0; l < 6; l++)
        {
            std::string os;
            for (int k = 0; k < (l % 3 == 2 ? 6 : 7); k++)
                os += I10(l * 10 + k);
            Line(os);
        }
        Line(R(0.0, false));
        Line(R(dHeight, m_bDouble) + R(0.0, m_bDouble) + R(0.0, m_bDouble));
        for (const auto &v : av)
            Line(R(v.x, m_bDouble) + R(v.y, m_bDouble));
        TextLines(osText);
    }

    struct Field
    {
        const char *pszName;
        int nSize, nWidth, nPrec, nCode;
        int nIndex;
    };
    /* One INFO table; rows are the E00 texts of the fields, concatenated,
     * split into 80-character lines. */
    void Table(const char *pszName, const std::vector<Field> &aFields,
               const std::vector<std::string> &aosRows)
    {
        int nRecSize = 0;
        int nLive = 0;
        for (const auto &f : aFields)
        {
            if (f.nIndex > 0)
            {
                nRecSize += f.nSize;
                nLive++;
            }
        }
        Line(Fmt("%-32.32sXX%4d%4d%4d%10d", pszName, nLive,
                 static_cast<int>(aFields.size()), nRecSize,
                 static_cast<int>(aosRows.size())));
        int nOffset = 1;
        for (const auto &f : aFields)
        {
            Line(Fmt("%-16.16s%3d-1%4d1-1%4d%2d%3d-1  -1  -1-1%-16.16s%4d",
                     f.pszName, f.nSize, nOffset, f.nWidth, f.nPrec, f.nCode,
                     "", f.nIndex));
            if (f.nIndex > 0)
                nOffset += f.nSize;
        }
        for (const auto &osRow : aosRows)
        {
            for (size_t i = 0; i < osRow.size() || i == 0; i += 80)
            {
                std::string os = osRow.substr(i, 80);
                while (!os.empty() && os.back() == ' ')
                    os.pop_back();
                Line(os);
            }
        }
    }

    std::string Text() const
    {
        std::string os;
        for (const auto &l : m_aosLines)
            os += l + "\n";
        return os;
    }

    /* Writes the file through the file layer ("/vuqmem/" or a disk path). */
    void Save(const std::string &osPath) const
    {
        const std::string os = Text();
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
            return;
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
};

}  // namespace avctest

#endif
