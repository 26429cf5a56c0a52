// Features as drivers use them: creating and destroying 10^6 features of 10
// attribute fields and a point, and getting and setting fields by index.
#include <benchmark/benchmark.h>

#include "zek_feature.h"

namespace
{

constexpr int kFeatures = 1000000;

/* Ten fields: four 32-bit integers, two 64-bit integers, three reals and a
 * text. */
ZEKFeatureDefn *BenchDefn()
{
    static ZEKFeatureDefn *poDefn = []()
    {
        ZEKFeatureDefn *poNew = new ZEKFeatureDefn("bench");
        poNew->Reference();
        const struct
        {
            const char *pszName;
            ZEKFieldType eType;
        } aoFields[] = {{"i0", ZFTInteger},   {"i1", ZFTInteger},
                        {"i2", ZFTInteger},   {"i3", ZFTInteger},
                        {"l0", ZFTInteger64}, {"l1", ZFTInteger64},
                        {"r0", ZFTReal},      {"r1", ZFTReal},
                        {"r2", ZFTReal},      {"s0", ZFTString}};
        for (const auto &oField : aoFields)
        {
            ZEKFieldDefn oDefn(oField.pszName, oField.eType);
            poNew->AddFieldDefn(&oDefn);
        }
        poNew->SetGeomType(wkbPoint);
        return poNew;
    }();
    return poDefn;
}

/* One feature with a point per iteration, fields left unset. */
void BM_FeatureCreateDestroy(benchmark::State &state)
{
    ZEKFeatureDefn *poDefn = BenchDefn();
    int i = 0;
    for (auto _ : state)
    {
        ZEKFeature *poFeat = ZEKFeature::CreateFeature(poDefn);
        poFeat->SetGeometryDirectly(new ZEKPoint(i, -i));
        benchmark::DoNotOptimize(poFeat);
        ZEKFeature::DestroyFeature(poFeat);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeatureCreateDestroy)->Iterations(kFeatures);

/* The same with every field filled, as a reader does. */
void BM_FeatureCreateFillDestroy(benchmark::State &state)
{
    ZEKFeatureDefn *poDefn = BenchDefn();
    int i = 0;
    for (auto _ : state)
    {
        ZEKFeature *poFeat = ZEKFeature::CreateFeature(poDefn);
        poFeat->SetFID(i);
        poFeat->SetField(0, i);
        poFeat->SetField(1, i + 1);
        poFeat->SetField(2, i + 2);
        poFeat->SetField(3, i + 3);
        poFeat->SetField(4, static_cast<int64_t>(i) << 20);
        poFeat->SetField(5, static_cast<int64_t>(i) << 21);
        poFeat->SetField(6, i * 0.5);
        poFeat->SetField(7, i * 0.25);
        poFeat->SetField(8, i * 0.125);
        poFeat->SetField(9, "name");
        poFeat->SetGeometryDirectly(new ZEKPoint(i, -i));
        benchmark::DoNotOptimize(poFeat);
        ZEKFeature::DestroyFeature(poFeat);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeatureCreateFillDestroy)->Iterations(kFeatures);

/* One set and one get of each numeric field per iteration: 18 operations,
 * reported per operation. */
void BM_SetGetNumericByIndex(benchmark::State &state)
{
    ZEKFeature *poFeat = ZEKFeature::CreateFeature(BenchDefn());
    int i = 0;
    for (auto _ : state)
    {
        for (int iField = 0; iField < 4; ++iField)
            poFeat->SetField(iField, i + iField);
        poFeat->SetField(4, static_cast<int64_t>(i));
        poFeat->SetField(5, static_cast<int64_t>(i));
        for (int iField = 6; iField < 9; ++iField)
            poFeat->SetField(iField, i * 0.5);
        int64_t nSum = 0;
        for (int iField = 0; iField < 4; ++iField)
            nSum += poFeat->GetFieldAsInteger(iField);
        nSum += poFeat->GetFieldAsInteger64(4) + poFeat->GetFieldAsInteger64(5);
        double dfSum = 0;
        for (int iField = 6; iField < 9; ++iField)
            dfSum += poFeat->GetFieldAsDouble(iField);
        benchmark::DoNotOptimize(nSum);
        benchmark::DoNotOptimize(dfSum);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 18);
    ZEKFeature::DestroyFeature(poFeat);
}
BENCHMARK(BM_SetGetNumericByIndex)->Iterations(kFeatures);

/* Text set and get on the string field (a copy each time). */
void BM_SetGetStringByIndex(benchmark::State &state)
{
    ZEKFeature *poFeat = ZEKFeature::CreateFeature(BenchDefn());
    for (auto _ : state)
    {
        poFeat->SetField(9, "a short value");
        benchmark::DoNotOptimize(poFeat->GetFieldAsString(9));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    ZEKFeature::DestroyFeature(poFeat);
}
BENCHMARK(BM_SetGetStringByIndex)->Iterations(kFeatures);

/* Text form of numeric fields, as text writers ask for it. */
void BM_GetNumericAsStringByIndex(benchmark::State &state)
{
    ZEKFeature *poFeat = ZEKFeature::CreateFeature(BenchDefn());
    poFeat->SetField(0, 123456);
    poFeat->SetField(6, 3.14159265358979);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(poFeat->GetFieldAsString(0));
        benchmark::DoNotOptimize(poFeat->GetFieldAsString(6));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    ZEKFeature::DestroyFeature(poFeat);
}
BENCHMARK(BM_GetNumericAsStringByIndex)->Iterations(kFeatures);

}  // namespace
