// libFuzzer target for native MapInfo tables: a ".tab"/".dat"/".map"/".id"
// set in "/vuqmem/" opened as a table and read feature by feature (by id,
// in order, under a spatial filter, with style strings and attributes);
// with the low bit of the leading byte set, the table is then opened for
// update and features are deleted, rewritten and added, which places
// objects through the spatial index of the fuzzed file.
// Input: one mode byte, then four parts, each a 32-bit little-endian length
// followed by that many bytes: ".tab", ".dat", ".map", ".id".
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mitab_tab && build-fuzz/tests/fuzz/fuzz_mitab_tab
//   /tmp/tab tests/fuzz/corpus/fuzz_mitab_tab -dict=tests/fuzz/fuzz_mitab_tab.dict
//   -max_total_time=600
#include "../../zek/zeksf_frmts/mitab/mitab.h"
#include "../../zek/zeksf_frmts/mitab/mitab_priv.h"

#include "fuzz_util.h"

#include "qox_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
const char *const apszParts[] = {"/vuqmem/fuzz_mitab_tab.tab",
                                 "/vuqmem/fuzz_mitab_tab.dat",
                                 "/vuqmem/fuzz_mitab_tab.map",
                                 "/vuqmem/fuzz_mitab_tab.id"};

void ReadAll(TABFile &oTab)
{
    ZEKFeatureDefn *poDefn = oTab.GetLayerDefn();
    const int nFields = poDefn ? poDefn->GetFieldCount() : 0;
    int nSteps = 0;
    for (VIntBig nId = oTab.GetNextFeatureId(0); nId > 0 && nSteps < 2000;
         nId = oTab.GetNextFeatureId(nId), nSteps++)
    {
        TABFeature *poF = oTab.GetFeatureRef(nId);
        if (poF == nullptr)
            continue;
        poF->GetStyleString();
        for (int i = 0; i < nFields; i++)
            poF->GetFieldAsString(i);
        if (auto *poText = dynamic_cast<TABText *>(poF))
        {
            double dX = 0, dY = 0;
            poText->GetLabelLineEnd(dX, dY);
            poText->GetLabelStyleString();
        }
        if (auto *poRegion = dynamic_cast<TABRegion *>(poF))
        {
            double dX = 0, dY = 0;
            poRegion->GetCenter(dX, dY);
        }
    }
    ZEKEnvelope sEnv;
    if (oTab.GetExtent(&sEnv, FALSE) == ZEKERR_NONE)
    {
        oTab.SetSpatialFilterRect(sEnv.MinX, sEnv.MinY,
                                  (sEnv.MinX + sEnv.MaxX) / 2,
                                  (sEnv.MinY + sEnv.MaxY) / 2);
        nSteps = 0;
        while (ZEKFeature *poF = oTab.GetNextFeature())
        {
            delete poF;
            if (++nSteps > 2000)
                break;
        }
        oTab.SetSpatialFilter(nullptr);
    }
}

void Update(const uint8_t *pabyScript, size_t nScript)
{
    TABFile oTab;
    if (oTab.Open(apszParts[0], TABReadWrite, true) != 0)
        return;
    ZEKFeatureDefn *poDefn = oTab.GetLayerDefn();
    for (size_t i = 0; i + 4 <= nScript && i < 4 * 64; i += 4)
    {
        const int nArg = pabyScript[i + 1] | (pabyScript[i + 2] << 8);
        const double dX = pabyScript[i + 3] * 3.5;
        switch (pabyScript[i] % 5)
        {
            case 0:
                oTab.DeleteFeature(nArg % 200);
                break;
            case 1:
            {
                TABPoint oPt(poDefn);
                oPt.SetGeometryDirectly(new ZEKPoint(dX, nArg * 0.25));
                oTab.CreateFeature(&oPt);
                break;
            }
            case 2:
            {
                TABRegion oRegion(poDefn);
                auto *poPoly = new ZEKPolygon();
                auto *poRing = new ZEKLinearRing();
                poRing->addPoint(dX, 0);
                poRing->addPoint(dX + nArg % 97, 0);
                poRing->addPoint(dX, 1 + nArg % 53);
                poRing->addPoint(dX, 0);
                poPoly->addRingDirectly(poRing);
                oRegion.SetGeometryDirectly(poPoly);
                oTab.CreateFeature(&oRegion);
                break;
            }
            case 3:
            {
                std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(nArg % 200));
                if (poF)
                {
                    poF->SetGeometryDirectly(new ZEKPoint(dX, -dX));
                    oTab.SetFeature(poF.get());
                }
                break;
            }
            default:
            {
                TABText oText(poDefn);
                oText.SetGeometryDirectly(new ZEKPoint(dX, nArg));
                oText.SetTextString("fuzz");
                oText.SetTextHeight(1 + nArg % 7);
                oTab.CreateFeature(&oText);
                break;
            }
        }
    }
    oTab.Close();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const uint8_t nMode = pabyData[0];
    size_t nPos = 1;
    for (const char *pszPart : apszParts)
    {
        uint32_t nLen = 0;
        if (nPos + 4 <= nSize)
        {
            memcpy(&nLen, pabyData + nPos, 4);
            nPos += 4;
        }
        nLen = static_cast<uint32_t>(std::min<size_t>(nLen, nSize - nPos));
        voxafuzz::WriteFile(pszPart, pabyData + nPos, nLen);
        nPos += nLen;
    }
    {
        TABFile oTab;
        if (oTab.Open(apszParts[0], TABRead, true) == 0)
            ReadAll(oTab);
    }
    if (nMode & 1)
    {
        Update(pabyData + nPos, nSize - nPos);
        TABFile oTab;
        if (oTab.Open(apszParts[0], TABRead, true) == 0)
            ReadAll(oTab);
    }
    for (const char *pszPart : apszParts)
        VUQUnlink(pszPart);
    QOXPopErrorHandler();
    return 0;
}
