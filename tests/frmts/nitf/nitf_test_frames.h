// RPF frames with VQ tiles and ARIDPCM images for the tests and the fuzz
// seeds, laid out from the published RPF and NITF layouts.
#ifndef VOXA_TESTS_NITF_TEST_FRAMES_H_INCLUDED
#define VOXA_TESTS_NITF_TEST_FRAMES_H_INCLUDED

#include "nitf_test_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace nitftest
{

/* Options of a test RPF frame: one band, 2 x 1 VQ tiles of 256 x 256. */
struct RPFOptions
{
    bool bHeaderInPlace = true; // location 128 points at RPFHDR
    double dfCoverageShift = 0; // degrees added to the coverage corners
    int nLookupEarly = 0;       // announce location 132 this much early
    bool bAbsentSecondTile = false;
    int nColormapEntries = 216;
    bool bDuplicateAttribute = false;
};

/* Entry v of VQ table q: four distinct pixel values. */
inline uint32_t VQEntry(int q, int v)
{
    const unsigned char ab[4] = {static_cast<unsigned char>(v & 0xFF),
                                 static_cast<unsigned char>(q * 16 + (v >> 8)),
                                 static_cast<unsigned char>(v * 7),
                                 static_cast<unsigned char>(255 - q)};
    uint32_t n;
    memcpy(&n, ab, 4);
    return n;
}

/* Code of kernel (t, c) of tile k. */
inline int VQCode(int k, int t, int c)
{
    return (t * 64 + c * 5 + k * 1000) % 4096;
}

inline std::string VQTile(int k)
{
    std::string os;
    for (int t = 0; t < 64; t++)
        for (int c = 0; c < 64; c += 2)
        {
            const int a = VQCode(k, t, c);
            const int b = VQCode(k, t, c + 1);
            os += static_cast<char>(a >> 4);
            os += static_cast<char>(((a & 15) << 4) | (b >> 8));
            os += static_cast<char>(b & 0xFF);
        }
    return os;
}

inline const double adfCorners[8] = {
    32.5, -117.5, 32.0, -117.5,
    32.5, -116.5, 32.0, -116.5}; // ULlat ULlon LL UR LR

inline std::string RPFFrame(const RPFOptions &o)
{
    // Two passes: the offsets depend on where the segment data starts,
    // which does not depend on the offsets.
    uint64_t D = 0;
    uint64_t nHDR = 0;
    std::string osFile;
    for (int nPass = 0; nPass < 2; nPass++)
    {
        std::string osData;
        const uint32_t nCoverage = static_cast<uint32_t>(D + osData.size());
        for (int i = 0; i < 8; i++)
            osData +=
                BEDouble(adfCorners[i] + ((i % 2) ? o.dfCoverageShift : 0));
        const uint32_t nLookup = static_cast<uint32_t>(D + osData.size());
        osData += std::string("\0\0\0\x06\0\x0E", 6);
        for (int t = 0; t < 4; t++)
            osData += BE16(t + 1) + BE32(4096) + BE16(4) + BE16(8) +
                      BE32(62 + t * 16384);
        for (int t = 0; t < 4; t++)
            for (int v = 0; v < 4096; v++)
            {
                const uint32_t n = VQEntry(t, v);
                osData.append(reinterpret_cast<const char *>(&n), 4);
            }
        const uint32_t nColorHdr = static_cast<uint32_t>(D + osData.size());
        osData += "\x01";
        const uint32_t nColormap = static_cast<uint32_t>(D + osData.size());
        osData += BE32(6) + BE16(17);
        osData += BE16(2) + BE32(o.nColormapEntries) + std::string("\x04", 1) +
                  BE16(0) + BE32(6 + 17) + BE32(0);
        for (int k = 0; k < 216; k++)
            osData += std::string(1, static_cast<char>(k)) + "\x10\x20\x30";
        const uint32_t nMask = static_cast<uint32_t>(D + osData.size());
        osData += BE16(4) + BE16(0) + BE16(8) + "\x09";
        osData += BE32(0) + BE32(o.bAbsentSecondTile ? 0xFFFFFFFF : 6144);
        const uint32_t nAttrHdr = static_cast<uint32_t>(D + osData.size());
        const int nAttrs = o.bDuplicateAttribute ? 4 : 3;
        osData += BE16(nAttrs);
        const uint32_t nAttr = static_cast<uint32_t>(D + osData.size());
        const uint32_t nDates = nAttrs * 8;
        if (o.bDuplicateAttribute)
            osData += BE16(1) + "\x01\x01" + BE32(nDates + 24);
        osData += BE16(1) + "\x01\x01" + BE32(nDates);
        osData += BE16(2) + "\x01\x01" + BE32(nDates + 8);
        osData += BE16(3) + "\x01\x01" + BE32(nDates + 16);
        osData += "19990101"
                  "20000202"
                  "20010303"
                  "BADDATE!";
        while ((osData.size() % 16) != 0)
            osData += '\0';
        const uint32_t nSpatial = static_cast<uint32_t>(D + osData.size());
        osData += VQTile(0) + VQTile(1);

        struct Loc
        {
            int nId;
            uint32_t nOffset;
        };
        const uint32_t nHeaderLoc = o.bHeaderInPlace
                                        ? static_cast<uint32_t>(nHDR) + 11
                                        : nCoverage + 30;
        const Loc aoLocs[] = {{128, nHeaderLoc},
                              {130, nCoverage},
                              {132, nLookup - o.nLookupEarly},
                              {134, nColorHdr},
                              {135, nColormap},
                              {138, nMask},
                              {140, nSpatial},
                              {141, nAttrHdr},
                              {142, nAttr}};
        std::string osRPFIMG =
            BE16(0) + BE32(14) + BE16(9) + BE16(10) + BE32(90);
        for (const auto &l : aoLocs)
            osRPFIMG += BE16(l.nId) + BE32(100) + BE32(l.nOffset);

        Image img;
        img.osIID1 = "CADRG";
        img.nRows = 256;
        img.nCols = 512;
        img.nBPR = 2;
        img.osIC = "C4";
        img.osCOMRAT = "0.75";
        img.osIREP = "RGB/LUT";
        img.aoBands[0].osIREPBAND = "LU";
        img.aoBands[0].aosLUTs = {std::string(216, '\x01'),
                                  std::string(216, '\x02'),
                                  std::string(216, '\x03')};
        img.chICORDS = 'G';
        img.osIGEOLO =
            "323000N1173000W323000N1163000W320000N1163000W320000N1173000W";
        img.osUDID = TRE("RPFIMG", osRPFIMG);
        img.osData = osData;
        File f;
        f.osUDHD = TRE("RPFHDR", std::string(48, 'h'));
        f.aoSegments.push_back(ImageSegment(img));
        osFile = FileBytes(f);
        nHDR = osFile.find("RPFHDR");
        const int nHL = atoi(osFile.substr(354, 6).c_str());
        D = static_cast<uint64_t>(nHL) + ImageSubheader(img).size();
    }
    return osFile;
}

inline std::string ARIDPCMImage(const std::string &osBlock0,
                                const std::string &osBlock1,
                                const char *pszCOMRAT, int nBlockW = 8)
{
    Image img;
    img.nRows = 8;
    img.nCols = 2 * nBlockW;
    img.nBPR = 2;
    img.osIC = "C2";
    img.osCOMRAT = pszCOMRAT;
    std::string os = osBlock0;
    os.resize(8 * nBlockW, '\0');
    img.osData = os + osBlock1;
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    return FileBytes(f);
}

/* A busy-code-0 neighbourhood: L00, then three 5-bit level-1 codes. */
inline std::string ARIDPCMBusy0(int nL00, int nCode2, int nCode3, int nCode4)
{
    // Bits: 00 (busy code), 8 bits L00, 5 + 5 + 5.
    const uint32_t nBits = (static_cast<uint32_t>(nL00) << 15) |
                           (static_cast<uint32_t>(nCode2) << 10) |
                           (static_cast<uint32_t>(nCode3) << 5) |
                           static_cast<uint32_t>(nCode4);
    // 25 bits, left-aligned in 4 bytes.
    const uint32_t nWord = nBits << 7;
    return BE32(nWord);
}

} // namespace nitftest

#endif
