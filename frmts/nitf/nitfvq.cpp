/*
 * nitfvq.cpp: vector quantisation of RPF frames: the four kernel tables of
 * the compression lookup subsection and the expansion of 6144-byte tiles
 * into 256 x 256 pixels.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cstring>

namespace
{

constexpr unsigned char abyVQSignature[6] = {0, 0, 0, 6, 0, 14};

void NITFFreeVQTables(NITFImageRecord *psImage)
{
    for (int i = 0; i < 4; i++)
    {
        VUQFree(psImage->apanVQLUT[i]);
        psImage->apanVQLUT[i] = nullptr;
    }
}

} // namespace

int NITFReadVQLookupTables(NITFImageRecord *psImage, int bTryGuessing)
{
    VALIDATE_POINTER1(psImage, "NITFReadVQLookupTables", FALSE);
    if (psImage->apanVQLUT[0] != nullptr)
        return TRUE;
    if (psImage->nLocCount == 0)
        return FALSE;
    uint64_t nOffset = 0;
    for (int i = 0; i < psImage->nLocCount; i++)
    {
        if (psImage->pasLocations[i].nLocId == 132)
            nOffset = psImage->pasLocations[i].nLocOffset;
    }
    if (nOffset == 0)
        return FALSE;

    VUQLFILE *fp = psImage->psFile->fp;
    unsigned char abyTest[1000] = {};
    if (VUQFSeekL(fp, nOffset, SEEK_SET) != 0 ||
        VUQFReadL(abyTest, 1, sizeof(abyTest), fp) != sizeof(abyTest))
        return FALSE;
    if (memcmp(abyTest, abyVQSignature, 6) != 0)
    {
        if (!bTryGuessing)
            return FALSE;
        int i = 1;
        for (; i < 994; i++)
        {
            if (memcmp(abyTest + i, abyVQSignature, 6) == 0)
                break;
        }
        if (i == 994)
            return FALSE;
        QOXDebug("NITF",
                 "VQ CompressionLookupSubsection offsets off by %d bytes, "
                 "adjusting accordingly.",
                 i);
        nOffset += i;
    }

    for (int t = 0; t < 4; t++)
    {
        psImage->apanVQLUT[t] =
            static_cast<uint32_t *>(VUQCalloc(4096, sizeof(uint32_t)));
        unsigned char abyOffset[4];
        bool bOK = psImage->apanVQLUT[t] != nullptr &&
                   VUQFSeekL(fp, nOffset + 6 + 14 * t + 10, SEEK_SET) == 0 &&
                   VUQFReadL(abyOffset, 1, 4, fp) == 4;
        if (bOK)
        {
            const uint32_t nTableOffset =
                (static_cast<uint32_t>(abyOffset[0]) << 24) |
                (static_cast<uint32_t>(abyOffset[1]) << 16) |
                (static_cast<uint32_t>(abyOffset[2]) << 8) | abyOffset[3];
            bOK = VUQFSeekL(fp, nOffset + nTableOffset, SEEK_SET) == 0 &&
                  VUQFReadL(psImage->apanVQLUT[t], 4, 4096, fp) == 4096;
        }
        if (!bOK)
        {
            NITFFreeVQTables(psImage);
            return FALSE;
        }
    }
    return TRUE;
}

void NITFExpandVQTile(NITFImageRecord *psImage,
                      const unsigned char *pabyCompressed,
                      unsigned char *pabyOutput)
{
    for (int t = 0; t < 64; t++)
    {
        for (int c = 0; c < 64; c += 2)
        {
            const unsigned char *pab = pabyCompressed + t * 96 + (c / 2) * 3;
            const int anCodes[2] = {pab[0] * 16 + pab[1] / 16,
                                    (pab[1] % 16) * 256 + pab[2]};
            for (int k = 0; k < 2; k++)
            {
                for (int q = 0; q < 4; q++)
                {
                    memcpy(pabyOutput + (4 * t + q) * 256 + 4 * (c + k),
                           psImage->apanVQLUT[q] + anCodes[k], 4);
                }
            }
        }
    }
}
