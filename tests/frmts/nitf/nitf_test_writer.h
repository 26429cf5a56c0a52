// A writer of NITF test files, laid out byte by byte from the published NITF
// 2.1 / NSIF 1.0 and NITF 2.0 layouts: file header with its segment groups
// and header TREs, image subheaders in every storage mode, data extension,
// text and graphic segments. Files go to "/vuqmem/".
#ifndef VOXA_TESTS_NITF_TEST_WRITER_H_INCLUDED
#define VOXA_TESTS_NITF_TEST_WRITER_H_INCLUDED

#include "nitf/nitflib.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nitftest
{

/* Left-justified text of exactly nWidth characters. */
inline std::string Txt(const std::string &os, size_t nWidth)
{
    std::string osRet = os.substr(0, nWidth);
    osRet.resize(nWidth, ' ');
    return osRet;
}

/* Zero-padded decimal of exactly nWidth characters. */
inline std::string Num(long long n, int nWidth)
{
    std::string os = std::to_string(n < 0 ? -n : n);
    if (n < 0)
        os = "-" +
             std::string(os.size() + 1 < static_cast<size_t>(nWidth)
                             ? nWidth - os.size() - 1
                             : 0,
                         '0') +
             os;
    else if (os.size() < static_cast<size_t>(nWidth))
        os = std::string(nWidth - os.size(), '0') + os;
    return os;
}

/* One TRE record: tag, 5-digit length, data. */
inline std::string TRE(const std::string &osTag, const std::string &osData)
{
    return Txt(osTag, 6) + Num(static_cast<long long>(osData.size()), 5) +
           osData;
}

inline std::string BE16(unsigned n)
{
    std::string os(2, '\0');
    os[0] = static_cast<char>((n >> 8) & 0xFF);
    os[1] = static_cast<char>(n & 0xFF);
    return os;
}

inline std::string BE32(uint32_t n)
{
    std::string os(4, '\0');
    for (int i = 0; i < 4; i++)
        os[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return os;
}

inline std::string BEDouble(double d)
{
    uint64_t n;
    memcpy(&n, &d, 8);
    std::string os(8, '\0');
    for (int i = 0; i < 8; i++)
        os[i] = static_cast<char>((n >> (56 - 8 * i)) & 0xFF);
    return os;
}

struct Band
{
    std::string osIREPBAND = "M";
    std::string osISUBCAT;
    std::vector<std::string> aosLUTs; // each table NELUT bytes
    int nNELUT = -1;                  // -1: size of the first table
};

struct Image
{
    std::string osVersion = "NITF02.10";
    std::string osISDWNG; // NITF 2.0 only; "999998" adds ISDEVT
    std::string osIID1 = "TEST";
    int nRows = 4;
    int nCols = 4;
    std::string osPVTYPE = "INT";
    std::string osIREP = "MONO";
    std::string osICAT = "VIS";
    int nABPP = 8;
    char chICORDS = ' ';
    std::string osIGEOLO; // 60 characters when ICORDS is not blank
    std::vector<std::string> aosComments;
    std::string osIC = "NC";
    std::string osCOMRAT;
    bool bXBANDS = false;
    std::vector<Band> aoBands{Band()};
    char chIMODE = 'B';
    int nBPR = 1;
    int nBPC = 1;
    int nPPBH = -1; // -1: columns / NBPR
    int nPPBV = -1;
    int nNBPP = 8;
    int nIDLVL = 1;
    int nIALVL = 0;
    int nILOCRow = 0;
    int nILOCCol = 0;
    std::string osUDID;          // TRE bytes of the user-defined area
    std::string osIXSHD;         // TRE bytes of the extended area
    std::string osData;          // segment data
    bool bNoBlockFields = false; // 10 blanks in place of ISYNC and after
};

inline std::string ImageSubheader(const Image &s)
{
    std::string os = "IM" + Txt(s.osIID1, 10) + Txt("20240101000000", 14) +
                     Txt("", 17) + Txt("image title", 80) + "U";
    if (s.osVersion == "NITF02.00")
    {
        os += Txt("", 40) + Txt("", 40) + Txt("", 40) + Txt("", 20) +
              Txt("", 20) + Txt(s.osISDWNG, 6);
        if (s.osISDWNG == "999998")
            os += Txt("downgrade event", 40);
    }
    else
    {
        os += Txt("", 2) + Txt("", 11) + Txt("", 2) + Txt("", 20) + Txt("", 2) +
              Txt("", 8) + Txt("", 4) + Txt("", 1) + Txt("", 8) + Txt("", 43) +
              Txt("", 1) + Txt("", 40) + Txt("", 1) + Txt("", 8) + Txt("", 15);
    }
    os += "0" + Txt("source", 42) + Num(s.nRows, 8) + Num(s.nCols, 8) +
          Txt(s.osPVTYPE, 3) + Txt(s.osIREP, 8) + Txt(s.osICAT, 8) +
          Num(s.nABPP, 2) + "R" + std::string(1, s.chICORDS);
    if (s.chICORDS != ' ' && !(s.osVersion == "NITF02.00" && s.chICORDS == 'N'))
        os += Txt(s.osIGEOLO, 60);
    os += Num(static_cast<long long>(s.aosComments.size()), 1);
    for (const auto &osC : s.aosComments)
        os += Txt(osC, 80);
    os += Txt(s.osIC, 2);
    if (s.osIC[0] != 'N')
        os += Txt(s.osCOMRAT, 4);
    const int nBands = static_cast<int>(s.aoBands.size());
    if (s.bXBANDS || nBands > 9)
        os += "0" + Num(nBands, 5);
    else
        os += Num(nBands, 1);
    for (const auto &b : s.aoBands)
    {
        os += Txt(b.osIREPBAND, 2) + Txt(b.osISUBCAT, 6) + "N" + "   ";
        os += Num(static_cast<long long>(b.aosLUTs.size()), 1);
        if (!b.aosLUTs.empty())
        {
            const int nNELUT = b.nNELUT >= 0
                                   ? b.nNELUT
                                   : static_cast<int>(b.aosLUTs[0].size());
            os += Num(nNELUT, 5);
            for (const auto &osLUT : b.aosLUTs)
                os += osLUT;
        }
    }
    if (s.bNoBlockFields)
        return os + std::string(10, ' ');
    const int nPPBH = s.nPPBH >= 0 ? s.nPPBH : s.nCols / s.nBPR;
    const int nPPBV = s.nPPBV >= 0 ? s.nPPBV : s.nRows / s.nBPC;
    os += "0" + std::string(1, s.chIMODE) + Num(s.nBPR, 4) + Num(s.nBPC, 4) +
          Num(nPPBH, 4) + Num(nPPBV, 4) + Num(s.nNBPP, 2) + Num(s.nIDLVL, 3) +
          Num(s.nIALVL, 3) + Num(s.nILOCRow, 5) + Num(s.nILOCCol, 5) + "1.0 ";
    if (s.osUDID.empty())
        os += "00000";
    else
        os += Num(static_cast<long long>(s.osUDID.size()) + 3, 5) + "000" +
              s.osUDID;
    if (s.osIXSHD.empty())
        os += "00000";
    else
        os += Num(static_cast<long long>(s.osIXSHD.size()) + 3, 5) + "000" +
              s.osIXSHD;
    return os;
}

struct Segment
{
    std::string osType; // "IM", "GR", "LA", "TX", "DE", "RE"
    std::string osSubheader;
    std::string osData;
    int nDeclaredSubheaderLen = -1; // what the directory says, when forced
};

inline Segment ImageSegment(const Image &s)
{
    return Segment{"IM", ImageSubheader(s), s.osData};
}

/* A DES subheader; DESSHF gives the user-defined fields. */
inline std::string DESSubheader(const std::string &osDESID,
                                const std::string &osDESSHF = "",
                                bool bOverflow = false,
                                const std::string &osTail = "")
{
    std::string os = "DE" + Txt(osDESID, 25) + "01" + "U" + Txt("", 2) +
                     Txt("", 11) + Txt("", 2) + Txt("", 20) + Txt("", 2) +
                     Txt("", 8) + Txt("", 4) + Txt("", 1) + Txt("", 8) +
                     Txt("", 43) + Txt("", 1) + Txt("", 40) + Txt("", 1) +
                     Txt("", 8) + Txt("", 15);
    if (bOverflow)
        os += "UDID  001";
    os += Num(static_cast<long long>(osDESSHF.size()), 4) + osDESSHF + osTail;
    return os;
}

/* A graphic subheader (NITF 2.1) with its levels and location. */
inline std::string GraphicSubheader(int nDLVL, int nALVL, int nRow, int nCol)
{
    std::string os = "SY" + Txt("G1", 10) + Txt("graphic", 20) + "U";
    os += Txt("", 2) + Txt("", 11) + Txt("", 2) + Txt("", 20) + Txt("", 2) +
          Txt("", 8) + Txt("", 4) + Txt("", 1) + Txt("", 8) + Txt("", 43) +
          Txt("", 1) + Txt("", 40) + Txt("", 1) + Txt("", 8) + Txt("", 15);
    os += "0" + std::string("C") + Txt("", 13);
    // os is now 200 + 14 characters: DLVL, ALVL, LOC follow.
    os += Num(nDLVL, 3) + Num(nALVL, 3) + Num(nRow, 5) + Num(nCol, 5);
    os += std::string(258 - os.size(), '0');
    return os;
}

struct File
{
    std::string osVersion = "NITF02.10";
    std::string osFSDWNG; // NITF 2.0 only
    std::vector<Segment> aoSegments;
    std::string osUDHD; // TRE bytes
    std::string osXHD;
    bool bForceUDHDL3 = false;
    std::string osFL; // forced FL text
};

inline std::string FileBytes(const File &f)
{
    std::string os = Txt(f.osVersion, 9) + "03" + "BF01" + Txt("STATION", 10) +
                     "20240101000000" + Txt("file title", 80) + "U";
    // NITF 1.x files share the NITF 2.0 layout, with the 40-byte shift.
    const bool b20 =
        f.osVersion == "NITF02.00" || f.osVersion.compare(0, 7, "NITF01.") == 0;
    if (b20)
    {
        os += Txt("", 40) + Txt("", 40) + Txt("", 40) + Txt("", 20) +
              Txt("", 20) + Txt(f.osFSDWNG, 6);
        if (f.osFSDWNG == "999998")
            os += Txt("downgrade", 40);
        os +=
            "00000" + Num(0, 5) + "0" + Txt("originator", 27) + Txt("555", 18);
    }
    else
    {
        os += Txt("", 2) + Txt("", 11) + Txt("", 2) + Txt("", 20) + Txt("", 2) +
              Txt("", 8) + Txt("", 4) + Txt("", 1) + Txt("", 8) + Txt("", 43) +
              Txt("", 1) + Txt("", 40) + Txt("", 1) + Txt("", 8) + Txt("", 15) +
              "00000" + "00000" + "0" + std::string("\x01\x02\xff", 3) +
              Txt("originator", 24) + Txt("555", 18);
    }
    const size_t nFLPos = os.size();
    os += "000000000000";
    const size_t nHLPos = os.size();
    os += "000000";

    static const char *const apszTypes[6] = {"IM", "GR", "LA",
                                             "TX", "DE", "RE"};
    static const int anWidths[6][2] = {{6, 10}, {4, 6}, {4, 3},
                                       {4, 5},  {4, 9}, {4, 7}};
    for (int g = 0; g < 6; g++)
    {
        std::string osGroup;
        int nCount = 0;
        for (const auto &seg : f.aoSegments)
        {
            if (seg.osType != apszTypes[g])
                continue;
            nCount++;
            const long long nHdr =
                seg.nDeclaredSubheaderLen >= 0
                    ? seg.nDeclaredSubheaderLen
                    : static_cast<long long>(seg.osSubheader.size());
            osGroup +=
                Num(nHdr, anWidths[g][0]) +
                Num(static_cast<long long>(seg.osData.size()), anWidths[g][1]);
        }
        os += Num(nCount, 3) + osGroup;
    }
    if (f.bForceUDHDL3)
        os += "00003000";
    else if (f.osUDHD.empty())
        os += "00000";
    else
        os += Num(static_cast<long long>(f.osUDHD.size()) + 3, 5) + "000" +
              f.osUDHD;
    if (f.osXHD.empty())
        os += "00000";
    else
        os += Num(static_cast<long long>(f.osXHD.size()) + 3, 5) + "000" +
              f.osXHD;
    const size_t nHL = os.size();
    os.replace(nHLPos, 6, Num(static_cast<long long>(nHL), 6));
    std::string osBody;
    // Segments lie in group order, whatever order the caller listed them.
    for (int g = 0; g < 6; g++)
        for (const auto &seg : f.aoSegments)
            if (seg.osType == apszTypes[g])
                osBody += seg.osSubheader + seg.osData;
    os += osBody;
    os.replace(nFLPos, 12,
               f.osFL.empty() ? Num(static_cast<long long>(os.size()), 12)
                              : f.osFL);
    return os;
}

/* Writes the bytes as an in-memory file; returns its name. */
inline std::string WriteMem(const std::string &osName, const std::string &os)
{
    const std::string osPath = "/vuqmem/nitftest/" + osName;
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp)
    {
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
    return osPath;
}

inline NITFFileHandle *OpenBytes(const std::string &osName,
                                 const std::string &os, bool bUpdate = false)
{
    return NITFOpen(WriteMem(osName, os).c_str(), bUpdate);
}

} // namespace nitftest

#endif
