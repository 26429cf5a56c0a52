/*
 * nitfrpf.cpp: the RPF sections that CADRG and CIB frame files carry in
 * their image segment: the location table of the RPFIMG TRE and its sanity
 * check, the subframe mask, the attribute dates and the colormap.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

uint32_t RPFGetUInt32(const unsigned char *pab)
{
    return (static_cast<uint32_t>(pab[0]) << 24) |
           (static_cast<uint32_t>(pab[1]) << 16) |
           (static_cast<uint32_t>(pab[2]) << 8) | pab[3];
}

uint16_t RPFGetUInt16(const unsigned char *pab)
{
    return static_cast<uint16_t>((pab[0] << 8) | pab[1]);
}

double RPFGetDouble(const unsigned char *pab)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; i++)
        n = (n << 8) | pab[i];
    double d;
    memcpy(&d, &n, 8);
    return d;
}

/* Offset of the first location with that identifier, or -1. */
int64_t RPFLocationOffset(const NITFImageRecord *psImage, int nId,
                          uint32_t *pnSize = nullptr)
{
    for (int i = 0; i < psImage->nLocCount; i++)
    {
        if (psImage->pasLocations[i].nLocId == nId)
        {
            if (pnSize)
                *pnSize = psImage->pasLocations[i].nLocSize;
            return psImage->pasLocations[i].nLocOffset;
        }
    }
    return -1;
}

void RPFDropLocations(NITFImageRecord *psImage)
{
    VUQFree(psImage->pasLocations);
    psImage->pasLocations = nullptr;
    psImage->nLocCount = 0;
}

} // namespace

void NITFReadImageLocations(NITFImageRecord *psImage)
{
    int nTRESize = 0;
    const char *pachTRE =
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "RPFIMG", &nTRESize);
    if (pachTRE == nullptr)
        return;
    const QOXString osMemName(QOXSPrintf("/vuqmem/%p", pachTRE));
    VUQLFILE *fpTRE = VUQFileFromMemBuffer(
        osMemName.c_str(),
        reinterpret_cast<unsigned char *>(const_cast<char *>(pachTRE)),
        nTRESize, FALSE);
    if (fpTRE == nullptr)
        return;
    psImage->pasLocations = NITFReadLocationRecords(fpTRE, &psImage->nLocCount);
    VUQFCloseL(fpTRE);
    VUQUnlink(osMemName.c_str());
    if (psImage->nLocCount == 0)
        return;

    const int64_t nHeaderOffset = RPFLocationOffset(psImage, 128);
    if (nHeaderOffset <= 11)
        return;
    VUQLFILE *fp = psImage->psFile->fp;
    char achHeader[1000];
    if (VUQFSeekL(fp, nHeaderOffset - 11, SEEK_SET) != 0 ||
        VUQFReadL(achHeader, 1, sizeof(achHeader), fp) != sizeof(achHeader))
    {
        RPFDropLocations(psImage);
        return;
    }
    if (STARTS_WITH(achHeader, "RPFHDR") ||
        QOXTestBool(QOXGetConfigOption(
            "NITF_DISABLE_RPF_LOCATION_TABLE_SANITY_TESTS", "FALSE")))
        return;

    /* The header is misplaced: trust the table only when the sections it
     * points at look right. */
    bool bOneValid = false;
    bool bFailed = false;
    for (int i = 0; !bFailed && i < psImage->nLocCount; i++)
    {
        const NITFLocationRecord &sLoc = psImage->pasLocations[i];
        if (sLoc.nLocId == 130 &&
            (psImage->chICORDS == 'G' || psImage->chICORDS == 'D'))
        {
            unsigned char abyCorners[64];
            if (VUQFSeekL(fp, sLoc.nLocOffset, SEEK_SET) != 0 ||
                VUQFReadL(abyCorners, 1, 64, fp) != 64)
            {
                RPFDropLocations(psImage);
                return;
            }
            const double adfRecord[8] = {
                psImage->dfULY, psImage->dfULX, psImage->dfLLY, psImage->dfLLX,
                psImage->dfURY, psImage->dfURX, psImage->dfLRY, psImage->dfLRX};
            bool bMatch = true;
            for (int k = 0; k < 8; k++)
            {
                if (!(fabs(RPFGetDouble(abyCorners + 8 * k) - adfRecord[k]) <
                      0.1))
                    bMatch = false;
            }
            if (bMatch)
                bOneValid = true;
            else
            {
                QOXDebug("NITF", "The CoverageSectionSubheader content isn't "
                                 "consistent");
                bFailed = true;
            }
        }
        else if (sLoc.nLocId == 132)
        {
            if (NITFReadVQLookupTables(psImage, FALSE))
                bOneValid = true;
            else
            {
                QOXDebug("NITF", "The VQ tables content aren't consistent");
                bFailed = true;
            }
        }
    }
    if (bOneValid && !bFailed)
    {
        QOXDebug("NITF", "RPFHDR is not correctly placed, but other locations "
                         "seem correct. Going on...");
        return;
    }
    QOXError(QE_Warning, QOXE_Generic,
             "Ignoring NITF RPF Location table since it seems to be corrupt.");
    RPFDropLocations(psImage);
}

void NITFReadSubframeMask(NITFImageRecord *psImage)
{
    if (psImage->nLocCount == 0)
        return;
    const int64_t nMaskTable = RPFLocationOffset(psImage, 138);
    if (nMaskTable < 0)
        return;
    int64_t nBase = RPFLocationOffset(psImage, 140);
    if (nBase < 0)
        nBase = static_cast<int64_t>(
            psImage->psFile->pasSegmentInfo[psImage->iSegment].nSegmentStart);
    VUQLFILE *fp = psImage->psFile->fp;
    if (VUQFSeekL(fp, nMaskTable, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to seek to %d.",
                 static_cast<int>(nMaskTable));
        return;
    }
    unsigned char ab[6];
    bool bOK = VUQFReadL(ab, 1, 6, fp) == 6;
    const uint16_t nSubframeLen = RPFGetUInt16(ab);
    const uint16_t nCodeBits = RPFGetUInt16(ab + 4);
    if (bOK && nCodeBits == 8)
    {
        unsigned char byCode = 0;
        bOK = VUQFReadL(&byCode, 1, 1, fp) == 1;
        if (bOK)
        {
            psImage->bNoDataSet = TRUE;
            psImage->nNoDataValue = byCode;
        }
    }
    else if (bOK)
    {
        bOK = VUQFSeekL(fp, VUQFTellL(fp) + (nCodeBits + 7) / 8, SEEK_SET) == 0;
    }
    if (!bOK || nSubframeLen != 4)
        return;
    const int nBlocks = psImage->nBlocksPerRow * psImage->nBlocksPerColumn;
    for (int i = 0; i < nBlocks; i++)
    {
        unsigned char abyOff[4];
        if (bOK)
            bOK = VUQFReadL(abyOff, 1, 4, fp) == 4;
        const uint32_t nOff = bOK ? RPFGetUInt32(abyOff) : 0xFFFFFFFFU;
        psImage->panBlockStart[i] = nOff == 0xFFFFFFFFU
                                        ? NITF_ABSENT_BLOCK
                                        : static_cast<uint64_t>(nBase) + nOff;
    }
}

void NITFReadRPFAttributeDates(NITFImageRecord *psImage)
{
    const int64_t nSectionOffset = RPFLocationOffset(psImage, 141);
    uint32_t nSubSize = 0;
    const int64_t nSubOffset = RPFLocationOffset(psImage, 142, &nSubSize);
    if (nSectionOffset < 0 || nSubOffset < 0)
        return;
    VUQLFILE *fp = psImage->psFile->fp;
    unsigned char ab[2];
    if (VUQFSeekL(fp, nSectionOffset, SEEK_SET) != 0 ||
        VUQFReadL(ab, 1, 2, fp) != 2)
        return;
    const int nCount = RPFGetUInt16(ab);

    /* Some writers understate the subsection: it runs to the next
     * location. */
    int64_t nNext = -1;
    for (int i = 0; i < psImage->nLocCount; i++)
    {
        const int64_t nOff = psImage->pasLocations[i].nLocOffset;
        if (nOff > nSubOffset && (nNext < 0 || nOff < nNext))
            nNext = nOff;
    }
    int64_t nSize = nSubSize;
    if (nNext > 0 && nNext - nSubOffset > nSize)
        nSize = nNext - nSubOffset;
    if (nSize < static_cast<int64_t>(nCount) * 8)
        QOXError(QE_Warning, QOXE_Generic,
                 "Attribute subsection not large enough (%d bytes) to contain "
                 "%d attributes.",
                 static_cast<int>(nSize), nCount);
    /* Never allocate more than the file holds. */
    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        return;
    const int64_t nFileSize = static_cast<int64_t>(VUQFTellL(fp));
    if (nSubOffset + nSize > nFileSize)
        nSize = std::max<int64_t>(0, nFileSize - nSubOffset);
    std::vector<unsigned char> abySub;
    try
    {
        abySub.resize(static_cast<size_t>(nSize));
    }
    catch (const std::exception &)
    {
        QOXError(QE_Warning, QOXE_NoMemory,
                 "Out of memory failure reading %d bytes of attribute "
                 "subsection.",
                 static_cast<int>(nSize));
        return;
    }
    if (VUQFSeekL(fp, nSubOffset, SEEK_SET) != 0 ||
        VUQFReadL(abySub.data(), 1, abySub.size(), fp) != abySub.size())
    {
        QOXError(QE_Warning, QOXE_FileAccess,
                 "I/O error when reading attribute subsection.");
        return;
    }
    static const char *const apszNames[3] = {"NITF_RPF_CurrencyDate",
                                             "NITF_RPF_ProductionDate",
                                             "NITF_RPF_SignificantDate"};
    bool abyDone[3] = {false, false, false};
    for (int i = 0; i < nCount && static_cast<int64_t>(i) * 8 + 8 <= nSize; i++)
    {
        const unsigned char *pabyRec = abySub.data() + i * 8;
        const int nAttr = RPFGetUInt16(pabyRec);
        const int nParam = pabyRec[2];
        const uint32_t nOff = RPFGetUInt32(pabyRec + 4);
        if (nParam != 1 || nAttr < 1 || nAttr > 3 || abyDone[nAttr - 1])
            continue;
        abyDone[nAttr - 1] = true;
        if (nOff != 0 && static_cast<int64_t>(nOff) + 8 <= nSize)
        {
            const std::string osDate(
                reinterpret_cast<const char *>(abySub.data()) + nOff, 8);
            psImage->papszMetadata = QSLSetNameValue(
                psImage->papszMetadata, apszNames[nAttr - 1], osDate.c_str());
        }
    }
}

void NITFReadRPFColormap(NITFImageRecord *psImage)
{
    const int64_t nSection = RPFLocationOffset(psImage, 134);
    const int64_t nColormap = RPFLocationOffset(psImage, 135);
    if (nSection < 0 || nColormap < 0)
        return;
    VUQLFILE *fp = psImage->psFile->fp;
    unsigned char byCount = 0;
    if (VUQFSeekL(fp, nSection, SEEK_SET) != 0 ||
        VUQFReadL(&byCount, 1, 1, fp) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to seek to %d.",
                 static_cast<int>(nSection));
        return;
    }
    unsigned char abyHead[6];
    if (VUQFSeekL(fp, nColormap, SEEK_SET) != 0 ||
        VUQFReadL(abyHead, 1, 6, fp) != 6)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to seek to %d.",
                 static_cast<int>(nColormap));
        return;
    }
    for (int i = 0; i < byCount; i++)
    {
        unsigned char abyRec[17];
        if (VUQFSeekL(fp, nColormap + 6 + 17 * i, SEEK_SET) != 0 ||
            VUQFReadL(abyRec, 1, 17, fp) != 17)
            return;
        const int nTableId = RPFGetUInt16(abyRec);
        const uint32_t nRecords = RPFGetUInt32(abyRec + 2);
        const int nElementLen = abyRec[6];
        const uint32_t nTableOffset = RPFGetUInt32(abyRec + 9);
        const uint64_t nPos = static_cast<uint64_t>(nColormap) + nTableOffset;
        if (VUQFSeekL(fp, nPos, SEEK_SET) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to seek to %" PRIu64 ".", nPos);
            return;
        }
        if (i != 0)
            continue;
        if (nTableId != 2 || nElementLen != 4 || nRecords != 216)
            continue;
        unsigned char abyRGBM[864];
        if (VUQFReadL(abyRGBM, 1, sizeof(abyRGBM), fp) != sizeof(abyRGBM))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to read %d byte rgbm.", 864);
            return;
        }
        unsigned char *pabyLUT = psImage->pasBandInfo[0].pabyLUT;
        if (pabyLUT == nullptr)
            continue;
        for (int k = 0; k < 216; k++)
        {
            pabyLUT[k] = abyRGBM[4 * k];
            pabyLUT[256 + k] = abyRGBM[4 * k + 1];
            pabyLUT[512 + k] = abyRGBM[4 * k + 2];
        }
    }
}
