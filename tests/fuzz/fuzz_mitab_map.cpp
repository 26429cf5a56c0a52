// libFuzzer target for the block layer of MapInfo binary files: the ".map"
// header parse with its transform, block objects made from the file, and a
// script of moves, typed reads and writes over the file's blocks; and a
// ".map"/".id" pair with every object read (leading byte 0xf0 or more). The
// first byte picks the reader; the rest is the file.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mitab_map && build-fuzz/tests/fuzz/fuzz_mitab_map
//   tests/fuzz/corpus/fuzz_mitab_map -max_total_time=600
#include "../../zek/zeksf_frmts/mitab/mitab.h"
#include "../../zek/zeksf_frmts/mitab/mitab_priv.h"

#include "fuzz_util.h"

#include "qox_error.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
const char *const pszFuzzMapPath = "/vuqmem/fuzz_mitab_map.map";

void FuzzHeader(VUQLFILE *fp)
{
    std::unique_ptr<TABRawBinBlock> poBlock(
        TABCreateMAPBlockFromFile(fp, 0, 512, true, TABRead));
    if (poBlock == nullptr)
        return;
    auto *poHeader = dynamic_cast<TABMAPHeaderBlock *>(poBlock.get());
    if (poHeader == nullptr)
        return;
    if (poHeader->m_nMAPVersionNumber >= 500)
        poHeader->ReadFromFile(fp, 0, 1024);
    for (int nType = -1; nType <= 256; nType++)
    {
        poHeader->ObjectRecordSize(nType);
        poHeader->ObjectHasCoordData(nType);
    }
    TABProjInfo sProj;
    poHeader->GetProjInfo(&sProj);
    const double adfReal[] = {0.0, -1.5, 1e6, -1e300, 1e300, 123456.789};
    const int32_t anInt[] = {0, 1, -1, 1000000000, -1000000000, INT32_MAX,
                             INT32_MIN};
    for (double dfV : adfReal)
    {
        int32_t nX = 0;
        int32_t nY = 0;
        poHeader->GroundToInt(dfV, -dfV, nX, nY);
        poHeader->GroundDistToInt(dfV, dfV, nX, nY);
    }
    for (int32_t nV : anInt)
    {
        double dfX = 0;
        double dfY = 0;
        poHeader->IntToGround(nV, ~nV, dfX, dfY);
        poHeader->ComprIntToGround(nV, nV, 32767, -32768, dfX, dfY);
        poHeader->IntDistToGround(nV, nV, dfX, dfY);
    }

    // Serialise what was read into a copy.
    VUQLFILE *fpOut = VUQFOpenL("/vuqmem/fuzz_mitab_map_out.map", "wb+");
    if (fpOut == nullptr)
        return;
    TABMAPHeaderBlock oCopy(TABWrite);
    if (oCopy.InitNewBlock(fpOut, poHeader->m_nRegularBlockSize, 0) == 0)
    {
        oCopy.SetProjInfo(&sProj);
        oCopy.m_nMAPVersionNumber = poHeader->m_nMAPVersionNumber;
        oCopy.m_nXMin = poHeader->m_nXMin;
        oCopy.m_nXMax = poHeader->m_nXMax;
        oCopy.CommitToFile();
    }
    VUQFCloseL(fpOut);
    VUQUnlink("/vuqmem/fuzz_mitab_map_out.map");
}

/* A script read from the end of the input: each step is one opcode byte
 * and a 32-bit little-endian argument. */
void FuzzScript(VUQLFILE *fp, TABAccess eAccess, const uint8_t *pabyScript,
                size_t nScript, int nBlockSize)
{
    TABRawBinBlock oBlock(eAccess, (nBlockSize & 1) != 0);
    nBlockSize = 512 * (1 + (nBlockSize >> 1) % 4);
    if (eAccess == TABRead)
    {
        if (oBlock.ReadFromFile(fp, 0, nBlockSize) != 0)
            return;
    }
    else if (oBlock.InitNewBlock(fp, nBlockSize, 0) != 0)
        return;

    for (size_t i = 0; i + 5 <= nScript && i < 5 * 200; i += 5)
    {
        int32_t nArg = 0;
        memcpy(&nArg, pabyScript + i + 1, 4);
        switch (pabyScript[i] % 12)
        {
            case 0:
                oBlock.GotoByteInFile(nArg & 0xfffff, (nArg & 1) != 0,
                                      (nArg & 2) != 0);
                break;
            case 1:
                oBlock.GotoByteInBlock(nArg % 2048);
                break;
            case 2:
                oBlock.ReadByte();
                oBlock.ReadInt16();
                break;
            case 3:
                oBlock.ReadInt32();
                oBlock.ReadFloat();
                break;
            case 4:
                oBlock.ReadDouble();
                break;
            case 5:
                oBlock.WriteInt32(nArg);
                break;
            case 6:
                oBlock.WriteDouble(static_cast<double>(nArg));
                break;
            case 7:
                oBlock.WritePaddedString(nArg % 64, "padded");
                oBlock.WriteZeros(nArg % 32);
                break;
            case 8:
                oBlock.CommitToFile();
                break;
            case 9:
                oBlock.CommitAsDeleted(nArg);
                break;
            case 10:
            {
                std::unique_ptr<TABRawBinBlock> poOther(
                    TABCreateMAPBlockFromFile(fp, (nArg & 0x3f) * 512, 512,
                                              (nArg & 0x40) != 0, eAccess));
                if (poOther)
                    poOther->GetBlockType();
                break;
            }
            default:
                oBlock.GotoByteRel(nArg % 1024);
                oBlock.GetBlockType();
                break;
        }
    }
    oBlock.CommitToFile();
}

/* A ".map"/".id" pair: every object read in index order (under a filter
 * taken from the input) and by id, with its geometry. The input after the
 * mode byte is a 32-bit length of the ".map" part, the ".map" bytes, then
 * the ".id" bytes. */
void FuzzMapFile(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 4)
        return;
    uint32_t nMapSize = 0;
    memcpy(&nMapSize, pabyData, 4);
    pabyData += 4;
    nSize -= 4;
    nMapSize = static_cast<uint32_t>(std::min<size_t>(nMapSize, nSize));
    const char *pszMap = "/vuqmem/fuzz_mitab_pair.map";
    const char *pszId = "/vuqmem/fuzz_mitab_pair.id";
    voxafuzz::WriteFile(pszMap, pabyData, nMapSize);
    voxafuzz::WriteFile(pszId, pabyData + nMapSize, nSize - nMapSize);

    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("fuzz");
    poDefn->Reference();
    {
        TABMAPFile oMap("ISO-8859-1");
        if (oMap.Open(pszMap, TABRead) == 0)
        {
            const auto ReadCurrent = [&oMap, poDefn](int nId)
            {
                std::unique_ptr<TABMAPObjHdr> poHdr(
                    TABMAPObjHdr::NewObj(oMap.GetCurObjType(), nId));
                if (poHdr == nullptr ||
                    poHdr->ReadObj(oMap.GetCurObjBlock()) != 0)
                    return;
                std::unique_ptr<TABFeature> poFeature(
                    TABFeature::NewForMapInfoType(oMap.GetCurObjType(),
                                                  poDefn));
                poFeature->ReadGeometryFromMAPFile(&oMap, poHdr.get());
                std::unique_ptr<TABFeature> poDebug(
                    new TABDebugFeature(poDefn));
                oMap.MoveToObjId(nId);
                poDebug->ReadGeometryFromMAPFile(&oMap, poHdr.get());
            };
            for (int nPass = 0; nPass < 2; nPass++)
            {
                if (nPass == 1 && nSize >= 16)
                {
                    int32_t anF[4];
                    memcpy(anF, pabyData + nSize - 16, 16);
                    oMap.SetSpatialFilter(anF[0] / 1000.0, anF[1] / 1000.0,
                                          anF[2] / 1000.0, anF[3] / 1000.0);
                }
                int nCount = 0;
                for (int nId = oMap.GetNextFeatureId(-1);
                     nId > 0 && nCount < 2000;
                     nId = oMap.GetNextFeatureId(nId), nCount++)
                {
                    if (oMap.MoveToObjId(nId) == 0)
                        ReadCurrent(nId);
                    // Iteration goes on from the object it stopped at.
                    if (oMap.MoveToObjId(nId) != 0)
                        break;
                }
            }
            const int nMax = std::min(oMap.GetMaxObjId(), 2000);
            for (int nId = 1; nId <= nMax; nId++)
            {
                if (oMap.MoveToObjId(nId) == 0)
                    ReadCurrent(nId);
            }
            TABPenDef sPen;
            TABBrushDef sBrush;
            TABFontDef sFont;
            TABSymbolDef sSymbol;
            for (int i = 0; i < 4; i++)
            {
                oMap.ReadPenDef(i, &sPen);
                oMap.ReadBrushDef(i, &sBrush);
                oMap.ReadFontDef(i, &sFont);
                oMap.ReadSymbolDef(i, &sSymbol);
            }
        }
    }
    {
        // Update mode walks the deleted-block chain and loads the index.
        TABMAPFile oMap;
        if (oMap.Open(pszMap, TABReadWrite) == 0)
            oMap.GetNextFeatureId(-1);
    }
    poDefn->Release();
    VUQUnlink(pszMap);
    VUQUnlink(pszId);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    if (nSize < 2 || nSize > 1000000)
        return 0;

    const uint8_t nMode = pabyData[0];
    if (nMode >= 0xf0)
    {
        FuzzMapFile(pabyData + 1, nSize - 1);
        return 0;
    }
    voxafuzz::WriteFile(pszFuzzMapPath, pabyData + 1, nSize - 1);
    VUQLFILE *fp = VUQFOpenL(pszFuzzMapPath, "rb+");
    if (fp == nullptr)
        return 0;

    switch (nMode % 3)
    {
        case 0:
            FuzzHeader(fp);
            break;
        default:
        {
            // The script is the last fifth of the file (its blocks are the
            // data it works on).
            const size_t nScript = (nSize - 1) / 5;
            FuzzScript(fp, nMode % 3 == 1 ? TABRead : TABReadWrite,
                       pabyData + nSize - nScript, nScript, nMode / 3);
            break;
        }
    }
    VUQFCloseL(fp);
    VUQUnlink(pszFuzzMapPath);
    return 0;
}
