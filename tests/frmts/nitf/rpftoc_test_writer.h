// Writers for the RPF table-of-contents tests: A.TOC files (bare or wrapped
// in NITF) laid out from the published RPF table-of-contents structure, and
// paletted geographic frames made with the NITF test writer.
#ifndef VOXA_TESTS_NITF_RPFTOC_TEST_WRITER_H_INCLUDED
#define VOXA_TESTS_NITF_RPFTOC_TEST_WRITER_H_INCLUDED

#include "nitf_test_writer.h"

#include "qox_string.h"
#include "qox_vuq.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace rpftest
{

using nitftest::BE16;
using nitftest::BE32;
using nitftest::BEDouble;
using nitftest::Txt;

struct Boundary
{
    std::string osType = "CADRG";
    std::string osCompression = "55:1";
    std::string osScale = "1:1M";
    std::string osZone = "1";
    std::string osProducer = "TEST";
    double nwLat = 4, nwLong = 0, seLat = 0, seLong = 6;
    double vertInterval = 0.25, horizInterval = 0.25;
    uint32_t nVert = 2, nHoriz = 3;
};

struct FrameRecord
{
    unsigned nBoundary = 1; // as stored
    unsigned nRow = 1;      // as stored
    unsigned nCol = 1;      // as stored
    std::string osFilename;
    std::string osDirectory = "./";
    std::string osGeoref = "GEOREF";
    int nForcedPathLength = -1; // stored path length, when forced
};

struct TOC
{
    std::vector<Boundary> aoBoundaries;
    std::vector<FrameRecord> aoFrames;
    std::vector<int> anDropComponents; // component ids left out
    int nRecordLength = 28;
};

/* The sections after the 48-byte header, laid out from nBase on. */
inline std::string TOCBody(const TOC &t, uint32_t nBase)
{
    std::vector<int> anIds;
    for (int id = 148; id <= 151; id++)
    {
        bool bDrop = false;
        for (int d : t.anDropComponents)
            bDrop |= d == id;
        if (!bDrop)
            anIds.push_back(id);
    }
    const uint32_t nLocLen = 14 + 10 * static_cast<uint32_t>(anIds.size());
    const uint32_t n148 = nBase + nLocLen;
    const uint32_t n149 = n148 + 6;
    const uint32_t n150 =
        n149 + 132 * static_cast<uint32_t>(t.aoBoundaries.size());
    const uint32_t n151 = n150 + 13;

    std::string osLoc = BE16(nLocLen) + BE32(14) +
                        BE16(static_cast<unsigned>(anIds.size())) + BE16(10) +
                        BE32(0);
    for (int id : anIds)
    {
        const uint32_t nOff =
            id == 148 ? n148 : id == 149 ? n149 : id == 150 ? n150 : n151;
        osLoc += BE16(id) + BE32(0) + BE32(nOff);
    }

    std::string os148 =
        BE32(0) + BE16(static_cast<unsigned>(t.aoBoundaries.size()));
    std::string os149;
    for (const auto &b : t.aoBoundaries)
    {
        os149 += Txt(b.osType, 5) + Txt(b.osCompression, 5) +
                 Txt(b.osScale, 12) + Txt(b.osZone, 1) +
                 Txt(b.osProducer, 5);
        const double adf[12] = {b.nwLat,  b.nwLong, b.seLat,
                                b.nwLong, b.nwLat,  b.seLong,
                                b.seLat,  b.seLong, 100.0,
                                100.0,    b.vertInterval, b.horizInterval};
        for (double d : adf)
            os149 += BEDouble(d);
        os149 += BE32(b.nVert) + BE32(b.nHoriz);
    }
    std::string os150 = std::string(1, 'U') + BE32(0) +
                        BE32(static_cast<uint32_t>(t.aoFrames.size())) +
                        BE16(1) + BE16(static_cast<unsigned>(t.nRecordLength));

    /* Records, then one path record per frame. */
    const uint32_t nRecords = static_cast<uint32_t>(t.aoFrames.size()) *
                              static_cast<uint32_t>(t.nRecordLength);
    std::string osRecords;
    std::string osPaths;
    for (const auto &f : t.aoFrames)
    {
        const uint32_t nPathOff =
            nRecords + static_cast<uint32_t>(osPaths.size());
        std::string osRec = BE16(f.nBoundary) + BE16(f.nRow) + BE16(f.nCol) +
                            BE32(nPathOff) + Txt(f.osFilename, 12) +
                            Txt(f.osGeoref, 6);
        osRec.resize(static_cast<size_t>(t.nRecordLength), ' ');
        osRecords += osRec;
        osPaths += BE16(f.nForcedPathLength >= 0
                            ? static_cast<unsigned>(f.nForcedPathLength)
                            : static_cast<unsigned>(f.osDirectory.size())) +
                   f.osDirectory;
    }
    return osLoc + os148 + os149 + os150 + osRecords + osPaths;
}

inline std::string RPFHeader(uint32_t nLocOffset)
{
    std::string os(1, '\0');
    os += BE16(48);
    os += "       A.TOC";
    os += std::string(29, '0');
    os += BE32(nLocOffset);
    return os;
}

inline std::string BareTOC(const TOC &t)
{
    return RPFHeader(48) + TOCBody(t, 48);
}

/* A NITF file whose title ends in "A.TOC", with the RPF header in an RPFHDR
 * TRE of the extended header and the sections after the header. */
inline std::string NITFTOC(const TOC &t)
{
    nitftest::File f;
    f.osXHD = nitftest::TRE("RPFHDR", RPFHeader(0));
    f.osFL = "000000000000";
    std::string osHead = nitftest::FileBytes(f);
    const uint32_t nBase = static_cast<uint32_t>(osHead.size());
    const std::string osBody = TOCBody(t, nBase);
    f.osXHD = nitftest::TRE("RPFHDR", RPFHeader(nBase));
    f.osFL = nitftest::Num(static_cast<long long>(nBase + osBody.size()), 12);
    osHead = nitftest::FileBytes(f);
    osHead.replace(39, 80, Txt("CADRG A.TOC", 80));
    return osHead + osBody;
}

inline std::string WriteFile(const std::string &osPath, const std::string &os)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp)
    {
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
    return osPath;
}

/* "+dd.ddd+ddd.ddd" */
inline std::string DecimalCorner(double dfLat, double dfLon)
{
    char sz[32];
    QOXsnprintf(sz, sizeof(sz), "%+07.3f%+08.3f", dfLat, dfLon);
    return sz;
}

using Palette = std::vector<std::array<unsigned char, 3>>;

/* A one-band paletted frame of nSize x nSize pixels of dfPixel degrees whose
 * north-west corner is (dfNWLat, dfNWLon). */
inline std::string FrameBytes(const Palette &pal,
                              const std::vector<unsigned char> &abyPixels,
                              int nSize, double dfNWLat, double dfNWLon,
                              double dfPixel = 0.25, int nBands = 1)
{
    nitftest::Image img;
    img.nRows = nSize;
    img.nCols = nSize;
    img.osIREP = nBands == 1 ? "RGB/LUT" : "MULTI";
    img.chICORDS = 'D';
    /* IGEOLO gives the centres of the corner pixels. */
    const double dfH = dfPixel / 2;
    const double dfSpan = nSize * dfPixel;
    img.osIGEOLO = DecimalCorner(dfNWLat - dfH, dfNWLon + dfH) +
                   DecimalCorner(dfNWLat - dfH, dfNWLon + dfSpan - dfH) +
                   DecimalCorner(dfNWLat - dfSpan + dfH,
                                 dfNWLon + dfSpan - dfH) +
                   DecimalCorner(dfNWLat - dfSpan + dfH, dfNWLon + dfH);
    img.aoBands.clear();
    for (int b = 0; b < nBands; b++)
    {
        nitftest::Band band;
        if (nBands == 1)
        {
            band.osIREPBAND = "LU";
            std::string aos[3];
            for (const auto &c : pal)
                for (int k = 0; k < 3; k++)
                    aos[k] += static_cast<char>(c[k]);
            band.aosLUTs = {aos[0], aos[1], aos[2]};
        }
        img.aoBands.push_back(band);
    }
    std::string osData;
    for (int b = 0; b < nBands; b++)
        osData += std::string(abyPixels.begin(), abyPixels.end());
    img.osData = osData;
    nitftest::File f;
    f.aoSegments.push_back(nitftest::ImageSegment(img));
    return nitftest::FileBytes(f);
}

} // namespace rpftest

#endif
