// libFuzzer target for the translate and information utilities: each line
// of the input is one word of an argument vector. The words configure a
// translation of a small in-memory raster (three bands, geotransform, SRS,
// palette, nodata, GCPs, metadata) into an in-memory output, bounded in
// size, and the same words then configure an information report of the
// output. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_translate && build-fuzz/tests/fuzz/fuzz_translate
//   tests/fuzz/corpus/fuzz_translate -dict=tests/fuzz/fuzz_translate.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_utils.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

VOXADataset *MakeSource()
{
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    VOXADataset *poDS = poMEM->Create("", 20, 10, 3, VDT_Byte, nullptr);
    for (int iBand = 1; iBand <= 3; iBand++)
    {
        uint8_t abyData[200];
        for (int i = 0; i < 200; i++)
            abyData[i] = static_cast<uint8_t>((i * (iBand + 2)) % 7);
        poDS->GetRasterBand(iBand)->RasterIO(VF_Write, 0, 0, 20, 10, abyData,
                                             20, 10, VDT_Byte, 0, 0, nullptr);
    }
    VOXAColorTable oCT;
    for (short i = 0; i < 7; i++)
    {
        const VOXAColorEntry sEntry = {static_cast<short>(i * 30),
                                       static_cast<short>(i * 10), 5, 255};
        oCT.SetColorEntry(i, &sEntry);
    }
    poDS->GetRasterBand(1)->SetColorTable(&oCT);
    poDS->GetRasterBand(1)->SetColorInterpretation(VCI_PaletteIndex);
    poDS->GetRasterBand(2)->SetNoDataValue(3);
    poDS->GetRasterBand(3)->SetScale(0.5);
    poDS->GetRasterBand(3)->SetMetadataItem("STATISTICS_MINIMUM", "0");
    poDS->GetRasterBand(3)->SetMetadataItem("STATISTICS_MAXIMUM", "6");
    double adfGT[6] = {400000, 30, 0, 3000000, 0, -30};
    poDS->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    poDS->SetSpatialRef(&oSRS);
    poDS->SetMetadataItem("KEY", "VALUE");
    poDS->SetMetadataItem("LINE_OFF", "5", "RPC");
    poDS->SetMetadataItem("SAMP_SCALE", "10", "RPC");
    return poDS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static VOXADataset *poSrc = nullptr;
    if (poSrc == nullptr)
    {
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VOXAAllRegister();
        poSrc = MakeSource();
    }
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    QOXStringList aosArgs;
    size_t nStart = 0;
    while (nStart <= osInput.size() && aosArgs.size() < 64)
    {
        size_t nEnd = osInput.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = osInput.size();
        const std::string osWord = osInput.substr(nStart, nEnd - nStart);
        // Words naming files or configuration are kept away from the disk.
        if (osWord.find('/') == std::string::npos &&
            osWord.find('\\') == std::string::npos &&
            osWord.find('\0') == std::string::npos)
            aosArgs.AddString(osWord.c_str());
        nStart = nEnd + 1;
    }
    QOXStringList aosTranslate(aosArgs);
    // Later occurrences win: the output stays in memory and small. An
    // option left without its values at the end takes at most four words,
    // which the padding gives it, so that the caps after it count.
    for (const char *pszWord : {"-q", "-q", "-q", "-q", "-of", "MEM",
                                "-limit_outsize", "4000000"})
        aosTranslate.AddString(pszWord);
    VOXATranslateOptions *psOptions =
        VOXATranslateOptionsNew(aosTranslate.List(), nullptr);
    if (psOptions != nullptr)
    {
        int bUsageError = FALSE;
        VOXADatasetH hOut = VOXATranslate("", VOXADataset::ToHandle(poSrc),
                                          psOptions, &bUsageError);
        VOXATranslateOptionsFree(psOptions);
        if (hOut != nullptr)
        {
            // The report stays in memory rather than on standard output.
            QOXStringList aosInfo;
            for (int i = 0; i < aosArgs.size(); i++)
                if (!EQUAL(aosArgs[i], "-stdout"))
                    aosInfo.AddString(aosArgs[i]);
            VOXAInfoOptions *psInfoOptions =
                VOXAInfoOptionsNew(aosInfo.List(), nullptr);
            if (psInfoOptions == nullptr)
                psInfoOptions = VOXAInfoOptionsNew(nullptr, nullptr);
            char *pszReport = VOXAInfo(hOut, psInfoOptions);
            VUQFree(pszReport);
            VOXAInfoOptionsFree(psInfoOptions);
            VOXAClose(hOut);
        }
    }
    return 0;
}
