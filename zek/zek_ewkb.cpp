/*
 * zek_ewkb.cpp: extended WKB, the WKB of the Halvex family of spatial
 * databases whose type word may announce an SRID stored right after it,
 * in binary and in hexadecimal text.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <vector>

namespace
{

/* Bit of the type word that announces an SRID after it. */
constexpr uint32_t ZEK_EWKB_SRID_FLAG = 0x20000000U;

}  // namespace

ZEKGeometry *ZEKGeometryFromEWKB(unsigned char *pabyEWKB, int nLength,
                                 int *pnSRID, int bIsHalvex1)
{
    if (nLength < 5)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid EWKB content : %d bytes",
                 nLength);
        return nullptr;
    }

    if (nLength > 9)
    {
        /* The most significant byte of the type word. */
        const ZEKwkbByteOrder eByteOrder = pabyEWKB[0] != 0 ? wkbNDR : wkbXDR;
        const int iHighByte = eByteOrder == wkbNDR ? 4 : 1;
        if (pabyEWKB[iHighByte] & 0x20)
        {
            if (pnSRID != nullptr)
                *pnSRID = static_cast<int>(
                    ZEKWkbReadUInt32(pabyEWKB + 5, eByteOrder));
            memmove(pabyEWKB + 5, pabyEWKB + 9,
                    static_cast<size_t>(nLength) - 9);
            nLength -= 4;
            pabyEWKB[iHighByte] &= 0xDF;
        }
    }

    ZEKGeometry *poGeometry = nullptr;
    ZEKGeometryFactory::createFromWkb(
        pabyEWKB, nullptr, &poGeometry, static_cast<size_t>(nLength),
        bIsHalvex1 ? wkbVariantHalvex1 : wkbVariantOldOgc);
    return poGeometry;
}

ZEKGeometry *ZEKGeometryFromHexEWKB(const char *pszHex, int *pnSRID,
                                    int bIsHalvex1)
{
    if (pszHex == nullptr)
        return nullptr;
    int nBytes = 0;
    unsigned char *pabyWKB = QOXHexToBinary(pszHex, &nBytes);
    ZEKGeometry *poGeometry =
        ZEKGeometryFromEWKB(pabyWKB, nBytes, pnSRID, bIsHalvex1);
    VUQFree(pabyWKB);
    return poGeometry;
}

char *ZEKGeometryToHexEWKB(const ZEKGeometry *poGeometry, int nSRID,
                           int nHalvexMajor, int nHalvexMinor)
{
    const size_t nWkbSize = poGeometry->WkbSize();
    /* Room for the SRID in front of the body. */
    unsigned char *pabyWKB =
        static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(nWkbSize + 4));
    if (pabyWKB == nullptr)
        return QOXStrdup("");

    ZEKwkbVariant eVariant = wkbVariantOldOgc;
    if (nHalvexMajor > 2 || (nHalvexMajor == 2 && nHalvexMinor > 1))
    {
        /* Empty points are written with NaN coordinates. */
        if (ZEK_GT_Flatten(poGeometry->getGeometryType()) == wkbPoint &&
            poGeometry->IsEmpty())
            eVariant = wkbVariantIso;
    }
    else if (nHalvexMajor < 2)
    {
        eVariant = wkbVariantHalvex1;
    }

    if (poGeometry->exportToWkb(wkbNDR, pabyWKB + 4, eVariant) != ZEKERR_NONE ||
        nWkbSize < 5 || 2 * nWkbSize + 9 > static_cast<size_t>(INT_MAX))
    {
        VUQFree(pabyWKB);
        return QOXStrdup("");
    }

    /* Byte order, type word with the SRID flag, SRID, body: the written
     * record is shifted in place to make room for the SRID. */
    size_t nOutSize = nWkbSize;
    unsigned char *pabyOut = pabyWKB + 4;
    if (nSRID > 0)
    {
        uint32_t nType = ZEKWkbReadUInt32(pabyOut + 1, wkbNDR);
        nType |= ZEK_EWKB_SRID_FLAG;
        pabyWKB[0] = pabyOut[0];
        ZEKWkbWriteUInt32(pabyWKB + 1, nType, wkbNDR);
        ZEKWkbWriteUInt32(pabyWKB + 5, static_cast<uint32_t>(nSRID), wkbNDR);
        pabyOut = pabyWKB;
        nOutSize = nWkbSize + 4;
    }
    char *pszHex = QOXBinaryToHex(static_cast<int>(nOutSize), pabyOut);
    VUQFree(pabyWKB);
    return pszHex;
}
