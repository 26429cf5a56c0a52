// The coverage the E00 tests share: two unit squares side by side (polygons
// 2 and 3; polygon 1 is the universe), their arcs, centroids, labels,
// tolerances, a projection, annotation (TXT and two TX6 subclasses) and the
// arc and polygon attribute tables.
#ifndef VOXA_TESTS_AVC_FIXTURE_H_INCLUDED
#define VOXA_TESTS_AVC_FIXTURE_H_INCLUDED

#include "avc_e00_writer.h"

namespace avctest
{

/* Row texts of the tables: field texts in E00 widths. */
inline std::string AatRow(int nFrom, int nTo, int nL, int nR, double dLen,
                          int nNum, int nId)
{
    return Fmt("%11d%11d%11d%11d%14.7E%11d%11d", nFrom, nTo, nL, nR, dLen,
               nNum, nId);
}
inline std::string PatRow(double dArea, double dPerim, int nNum, int nId,
                          const char *pszName)
{
    return Fmt("%14.7E%14.7E%11d%11d%-40.40s", dArea, dPerim, nNum, nId,
               pszName);
}

/* Lines of the projection section. */
inline std::vector<std::string> UtmPrj()
{
    return {"Projection    UTM",  "Zone          31", "Datum         WGS84",
            "Zunits        NO",   "Units         METERS",
            "Spheroid      WGS84", "Xshift        0.0000000000",
            "Yshift        0.0000000000", "Parameters"};
}

inline void WriteSquares(E00Writer &w, bool bWithAnnotation = true,
                         bool bWithTables = true)
{
    w.ArcSection({
        {1, 11, 1, 2, 2, 3, {{1, 0}, {1, 0.5}, {1, 1}}},
        {2, 12, 2, 1, 1, 2, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
        {3, 13, 1, 2, 1, 3, {{1, 0}, {2, 0}, {2, 1}, {1, 1}}},
    });
    w.CntSection({{{0.5, 0.5}, {1}}, {{1.5, 0.5}, {2}}});
    w.LabSection({{1, 2, {0.5, 0.5}}, {2, 3, {1.5, 0.5}}});
    w.TolSection();
    w.PalSection({
        {{0, 0}, {2, 1}, {{0, 0, 0}, {-2, 1, 2}, {-3, 2, 3}}},
        {{0, 0}, {1, 1}, {{2, 2, 1}, {1, 1, 3}}},
        {{1, 0}, {2, 1}, {{-1, 2, 2}, {3, 1, 1}}},
    });
    w.PrjSection(UtmPrj());
    if (bWithAnnotation)
    {
        w.Line(std::string("TXT  ") + w.Prec());
        w.TxtRecord(3, {0.25, 0.75}, 0.1, "Left square");
        w.TxtRecord(4, {1.25, 0.75}, 0.2, std::string(90, 'x') + "END");
        w.End();
        w.Line(std::string("TX6  ") + w.Prec());
        w.Line("STREETS");
        w.Tx6Record(21, 1, {{0.1, 0.1}}, 0.5, "Main street");
        w.Tx6Record(22, 1, {{0.2, 0.1}}, 0.5, "Side street");
        w.End();
        w.Line("PARCELS");
        w.Tx6Record(31, 2, {{1.1, 0.1}}, 0.7, "Lot 7");
        w.End();
        w.Line("JABBERWOCKY");
    }
    if (bWithTables)
    {
        w.Line(std::string("IFO  ") + w.Prec());
        w.Table("COVER.AAT",
                {{"FNODE#", 4, 5, -1, 50, 1},
                 {"TNODE#", 4, 5, -1, 50, 2},
                 {"LPOLY#", 4, 5, -1, 50, 3},
                 {"RPOLY#", 4, 5, -1, 50, 4},
                 {"LENGTH", 4, 12, 3, 60, 5},
                 {"ROADS#", 4, 5, -1, 50, 6},
                 {"ROADS-ID", 4, 5, -1, 50, 7}},
                {AatRow(1, 2, 2, 3, 1.0, 1, 101), AatRow(2, 1, 1, 2, 3.0, 2, 102),
                 AatRow(1, 2, 1, 3, 3.0, 3, 103)});
        w.Table("COVER.PAT",
                {{"AREA", 4, 12, 3, 60, 1},
                 {"PERIMETER", 4, 12, 3, 60, 2},
                 {"COVER#", 4, 5, -1, 50, 3},
                 {"COVER-ID", 4, 5, -1, 50, 4},
                 {"NAME", 40, 40, -1, 20, 5}},
                {PatRow(-2.0, 6.0, 1, 0, "universe"),
                 PatRow(1.0, 4.0, 2, 201, "west"),
                 PatRow(1.0, 4.0, 3, 202, "east")});
        w.Line("EOI");
    }
    w.Line("EOS");
}

}  // namespace avctest

#endif
