// libFuzzer target for feature style strings and style tables: the input is
// a style table file (name: style lines) followed, after a line holding
// "--", by a style string that may name entries of the table ("@name").
// The string is split into parts, every parameter of every tool is read in
// every unit, the colours are decoded and the tools write their strings
// back; the table is walked and saved. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_style && build-fuzz/tests/fuzz/fuzz_style
//   tests/fuzz/corpus/fuzz_style -dict=tests/fuzz/fuzz_style.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_style_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

int LastParam(ZEKSTClassId eClass)
{
    switch (eClass)
    {
        case ZEKSTCPen:
            return ZEKSTPenLast;
        case ZEKSTCBrush:
            return ZEKSTBrushLast;
        case ZEKSTCSymbol:
            return ZEKSTSymbolLast;
        case ZEKSTCLabel:
            return ZEKSTLabelLast;
        default:
            return 0;
    }
}

void ExerciseTool(ZEKStyleToolH hST)
{
    const ZEKSTClassId eClass = ZEK_ST_GetType(hST);
    const int nLast = LastParam(eClass);
    for (const ZEKSTUnitId eUnit : {ZEKSTUGround, ZEKSTUPixel, ZEKSTUPoints,
                                    ZEKSTUMM, ZEKSTUCM, ZEKSTUInches})
    {
        ZEK_ST_SetUnit(hST, eUnit, 1000.0);
        for (int i = 0; i < nLast; ++i)
        {
            int bNull = TRUE;
            const char *pszValue = ZEK_ST_GetParamStr(hST, i, &bNull);
            ZEK_ST_GetParamNum(hST, i, &bNull);
            ZEK_ST_GetParamDbl(hST, i, &bNull);
            if (pszValue && pszValue[0] == '#')
            {
                int nR = 0, nG = 0, nB = 0, nA = 0;
                ZEK_ST_GetRGBFromString(hST, pszValue, &nR, &nG, &nB, &nA);
            }
        }
    }
    ZEK_ST_GetStyleString(hST);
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
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    const size_t nSep = osInput.find("\n--\n");
    const std::string osTable =
        nSep == std::string::npos ? std::string() : osInput.substr(0, nSep);
    const std::string osStyle =
        nSep == std::string::npos ? osInput : osInput.substr(nSep + 4);

    const char *pszTable = "/vuqmem/fuzz_style.ofs";
    const char *pszSaved = "/vuqmem/fuzz_style_saved.ofs";
    ZEKStyleTableH hTable = ZEK_STBL_Create();
    if (!osTable.empty())
    {
        VUQLFILE *fp = VUQFOpenL(pszTable, "wb");
        if (fp)
        {
            VUQFWriteL(osTable.data(), 1, osTable.size(), fp);
            VUQFCloseL(fp);
        }
        ZEK_STBL_LoadStyleTable(hTable, pszTable);
        VUQUnlink(pszTable);
        ZEK_STBL_ResetStyleStringReading(hTable);
        for (int i = 0; i < 1000 && ZEK_STBL_GetNextStyle(hTable); ++i)
            ZEK_STBL_GetLastStyleName(hTable);
        ZEK_STBL_Find(hTable, "a");
        ZEK_STBL_SaveStyleTable(hTable, pszSaved);
        VUQUnlink(pszSaved);
    }

    ZEKStyleMgrH hSM = ZEK_SM_Create(hTable);
    if (ZEK_SM_InitStyleString(hSM, osStyle.c_str()))
    {
        const int nParts = ZEK_SM_GetPartCount(hSM, nullptr);
        for (int i = 0; i < nParts && i < 100; ++i)
        {
            ZEKStyleToolH hST = ZEK_SM_GetPart(hSM, i, nullptr);
            if (hST)
            {
                ExerciseTool(hST);
                ZEK_ST_Destroy(hST);
            }
        }
    }
    ZEK_SM_GetPartCount(hSM, osStyle.c_str());
    ZEK_SM_AddStyle(hSM, "fuzz", osStyle.c_str());
    ZEK_SM_Destroy(hSM);
    ZEK_STBL_Destroy(hTable);
    QOXErrorReset();
    return 0;
}
