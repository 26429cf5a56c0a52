// libFuzzer target for the NITF file library: the input becomes a
// "/vuqmem/" file opened with NITFOpen; every image segment is accessed and
// its blocks read (lines too, where the image allows them), its TREs and
// corners asked for; every data extension segment is accessed, its overflow
// TREs walked and its XML form built; attachments are collected.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_nitf tests/fuzz/corpus/fuzz_nitf
//       -dict=tests/fuzz/fuzz_nitf.dict -max_total_time=600
#include "nitf/nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

void ExerciseImage(NITFImageRecord *psImage)
{
    /* A header may declare blocks of gigabytes; reading one says nothing
     * more about the parser than reading a small one. */
    const int64_t nBlockBytes = static_cast<int64_t>(psImage->nBlockWidth) *
                                psImage->nBlockHeight * psImage->nWordSize;
    if (nBlockBytes > 0 && nBlockBytes <= (16 << 20))
    {
        std::vector<unsigned char> abyBlock(static_cast<size_t>(nBlockBytes));
        int nReads = 0;
        for (int b = 1; b <= psImage->nBands && b <= 4; b++)
            for (int y = 0; y < psImage->nBlocksPerColumn; y++)
                for (int x = 0; x < psImage->nBlocksPerRow && nReads < 64;
                     x++, nReads++)
                    NITFReadImageBlock(psImage, x, y, b, abyBlock.data());
        if (psImage->nRows > 0)
        {
            NITFReadImageLine(psImage, 0, 1, abyBlock.data());
            NITFReadImageLine(psImage, psImage->nRows - 1, 1, abyBlock.data());
        }
    }
    NITFRPC00BRecord sRPC;
    NITFReadRPC00B(psImage, &sRPC);
    NITFICHIPBRecord sChip;
    NITFReadICHIPB(psImage, &sChip);
    QSLDestroy(NITFReadBLOCKA(psImage));
    QSLDestroy(NITFReadSTDIDC(psImage));
    QSLDestroy(NITFReadUSE00A(psImage));
    NITFIHFieldOffset(psImage, "IREPBAND");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    const char *pszName = "/vuqmem/fuzz_nitf.ntf";
    VUQFCloseL(VUQFileFromMemBuffer(
        pszName, const_cast<unsigned char *>(pabyData), nSize, FALSE));
    QOXPushErrorHandler(QOXQuietErrorHandler);
    NITFFileHandle *psFile = NITFOpen(pszName, FALSE);
    if (psFile != nullptr)
    {
        for (int i = 0; i < psFile->nSegmentCount && i < 16; i++)
        {
            if (EQUAL(psFile->pasSegmentInfo[i].szSegmentType, "IM"))
            {
                NITFImageRecord *psImage = NITFImageAccess(psFile, i);
                if (psImage != nullptr)
                    ExerciseImage(psImage);
            }
            else if (EQUAL(psFile->pasSegmentInfo[i].szSegmentType, "DE"))
            {
                NITFDESRecord *psDES = NITFDESAccess(psFile, i);
                if (psDES != nullptr)
                {
                    int nOffset = 0;
                    char szTag[7];
                    char *pabyTRE = nullptr;
                    int nTRESize = 0;
                    for (int k = 0;
                         k < 32 && NITFDESGetTRE(psDES, nOffset, szTag,
                                                 &pabyTRE, &nTRESize);
                         k++)
                    {
                        NITFDESFreeTREData(pabyTRE);
                        nOffset += 11 + nTRESize;
                    }
                    NITFDESDeaccess(psDES);
                }
                QOXDestroyXMLNode(NITFDESGetXml(psFile, i));
            }
        }
        NITFCollectAttachments(psFile);
        NITFReconcileAttachments(psFile);
        NITFClose(psFile);
    }
    QOXPopErrorHandler();
    VUQUnlink(pszName);
    return 0;
}
