// libFuzzer target for MIF/MID interchange pairs: a ".mif" and a ".mid" in
// "/vuqmem/" opened as a pair and read feature by feature (in order, by id
// backwards, with the pre-scan's counts and extent, under a spatial
// filter), with style strings and attributes; with bit 0 of the leading
// byte set, every feature read is written to a new pair, which reaches the
// writers of every object clause and of the MID values; with bit 1 the pair
// opens through the driver's open road instead; bit 2 also builds the
// spatial reference of the CoordSys clause.
// Input: one mode byte, then the ".mif" text, the separator line
// "@@MID@@\n", and the ".mid" text.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mitab_mif && build-fuzz/tests/fuzz/fuzz_mitab_mif
//   /tmp/mif tests/fuzz/corpus/fuzz_mitab_mif -dict=tests/fuzz/fuzz_mitab_mif.dict
//   -max_total_time=600
#include "../../zek/zeksf_frmts/mitab/mitab.h"
#include "../../zek/zeksf_frmts/mitab/mitab_priv.h"

#include "fuzz_util.h"

#include "qox_error.h"
#include "voxa_frmts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
const char *const kMIF = "/vuqmem/fuzz_mitab_mif.mif";
const char *const kMID = "/vuqmem/fuzz_mitab_mif.mid";
const char *const kOutMIF = "/vuqmem/fuzz_mitab_mif_out.mif";
const char *const kOutMID = "/vuqmem/fuzz_mitab_mif_out.mid";
constexpr int kMaxSteps = 2000;

void Touch(TABFeature *poF)
{
    poF->GetStyleString();
    for (int i = 0; i < poF->GetFieldCount(); i++)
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

void ReadPair(MIFFile &oFile, MIFFile *poOut, bool bSpatialRef)
{
    // Building a spatial reference goes through PROJ and costs far more
    // than the parsing itself: only some inputs ask for it.
    if (bSpatialRef)
        oFile.GetSpatialRef();
    int nSteps = 0;
    VIntBig nLast = 0;
    for (VIntBig nId = oFile.GetNextFeatureId(0); nId > 0 && nSteps < kMaxSteps;
         nId = oFile.GetNextFeatureId(nId), nSteps++)
    {
        TABFeature *poF = oFile.GetFeatureRef(nId);
        if (poF == nullptr)
            break;
        nLast = nId;
        Touch(poF);
        if (poOut != nullptr)
        {
            std::unique_ptr<TABFeature> poCopy(
                poF->CopyFeature(poOut->GetLayerDefn()));
            for (int i = 0; i < poF->GetFieldCount() &&
                            i < poOut->GetLayerDefn()->GetFieldCount();
                 i++)
                poCopy->SetField(i, poF->GetRawFieldRef(i));
            poOut->CreateFeature(poCopy.get());
        }
    }
    // Backwards: every read rewinds both files.
    for (VIntBig nId = nLast; nId > 0 && nLast - nId < 50; nId--)
    {
        if (TABFeature *poF = oFile.GetFeatureRef(nId))
            Touch(poF);
    }

    int nPoints = 0, nLines = 0, nRegions = 0, nTexts = 0;
    oFile.GetFeatureCountByType(nPoints, nLines, nRegions, nTexts, true);
    oFile.GetFeatureCount(TRUE);
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    oFile.GetBounds(dXMin, dYMin, dXMax, dYMax, true);
    ZEKEnvelope sEnv;
    if (oFile.GetExtent(&sEnv, TRUE) == ZEKERR_NONE)
    {
        oFile.SetSpatialFilterRect(sEnv.MinX, sEnv.MinY,
                                   (sEnv.MinX + sEnv.MaxX) / 2,
                                   (sEnv.MinY + sEnv.MaxY) / 2);
        oFile.ResetReading();
        nSteps = 0;
        while (ZEKFeature *poF = oFile.GetNextFeature())
        {
            delete poF;
            if (++nSteps > kMaxSteps)
                break;
        }
        oFile.SetSpatialFilter(nullptr);
    }
}

void ReadThroughDriver()
{
    RegisterZEKTAB();
    const char *const apszDrivers[] = {"MapInfo File", nullptr};
    VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
        kMIF, VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr));
    if (poDS == nullptr)
        return;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
    {
        ZEKLayer *poLayer = poDS->GetLayer(i);
        int nSteps = 0;
        while (ZEKFeature *poF = poLayer->GetNextFeature())
        {
            delete poF;
            if (++nSteps > kMaxSteps)
                break;
        }
    }
    VOXAClose(poDS);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const uint8_t nMode = pabyData[0];
    const std::string osInput(reinterpret_cast<const char *>(pabyData + 1),
                              nSize - 1);
    const std::string osSep = "@@MID@@\n";
    const size_t nPos = osInput.find(osSep);
    voxafuzz::WriteFile(kMIF, osInput.substr(0, nPos));
    if (nPos != std::string::npos)
        voxafuzz::WriteFile(kMID, osInput.substr(nPos + osSep.size()));

    if (nMode & 2)
    {
        ReadThroughDriver();
    }
    else
    {
        MIFFile oFile;
        if (oFile.Open(kMIF, TABRead, true) == 0)
        {
            std::unique_ptr<MIFFile> poOut;
            if (nMode & 1)
            {
                poOut = std::make_unique<MIFFile>();
                if (poOut->Open(kOutMIF, TABWrite) != 0 ||
                    poOut->SetFeatureDefn(oFile.GetLayerDefn()) != 0)
                    poOut.reset();
                else
                    poOut->SetMIFCoordSys(oFile.GetMIFCoordSys());
            }
            ReadPair(oFile, poOut.get(), (nMode & 4) != 0);
            if (poOut)
            {
                poOut->Close();
                MIFFile oBack;
                if (oBack.Open(kOutMIF, TABRead, true) == 0)
                    ReadPair(oBack, nullptr, false);
            }
        }
    }

    VUQUnlink(kMIF);
    VUQUnlink(kMID);
    VUQUnlink(kOutMIF);
    VUQUnlink(kOutMID);
    QOXPopErrorHandler();
    return 0;
}
