// Overlay operations between layers: schema of the result, the pieces
// written with their attribute values, options, progress, failures, and an
// agreement test with shapely on random polygon layers.
#include "common/test_vector_layer.h"
#include "zeklayerdecorator.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

ZEKGeometry *AlgGeom(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

double AlgArea(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return 0.0;
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType != wkbPolygon && eType != wkbMultiPolygon &&
        eType != wkbGeometryCollection)
        return 0.0;
    return ZEK_G_Area(reinterpret_cast<ZEKGeometryH>(
        const_cast<ZEKGeometry *>(poGeom)));
}

/* A layer with one integer field of the given name. */
std::unique_ptr<TestVectorLayer> AlgLayer(const char *pszName,
                                          const char *pszField)
{
    auto poLayer = std::make_unique<TestVectorLayer>(pszName, wkbPolygon);
    if (pszField != nullptr)
    {
        ZEKFieldDefn oField(pszField, ZFTInteger);
        poLayer->CreateField(&oField, TRUE);
    }
    return poLayer;
}

void AlgAdd(TestVectorLayer *poLayer, int nValue, const char *pszWkt)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    if (oFeature.GetFieldCount() > 0)
        oFeature.SetField(0, nValue);
    if (pszWkt != nullptr)
        oFeature.SetGeometryDirectly(AlgGeom(pszWkt));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
}

/* Result feature as (value of field "a" or -1, of field "b" or -1, area). */
struct AlgPiece
{
    int a;
    int b;
    double dfArea;
    std::string osType;
};

std::vector<AlgPiece> AlgPieces(TestVectorLayer *poResult,
                                const char *pszA = "a", const char *pszB = "b")
{
    std::vector<AlgPiece> aoPieces;
    for (const auto &poFeature : poResult->Stored())
    {
        AlgPiece sPiece{-1, -1, 0.0, ""};
        const int iA = poFeature->GetFieldIndex(pszA);
        const int iB = poFeature->GetFieldIndex(pszB);
        if (iA >= 0 && poFeature->IsFieldSetAndNotNull(iA))
            sPiece.a = poFeature->GetFieldAsInteger(iA);
        if (iB >= 0 && poFeature->IsFieldSetAndNotNull(iB))
            sPiece.b = poFeature->GetFieldAsInteger(iB);
        const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        sPiece.dfArea = AlgArea(poGeom);
        if (poGeom != nullptr)
            sPiece.osType = ZEKGeometryTypeToName(poGeom->getGeometryType());
        aoPieces.push_back(sPiece);
    }
    return aoPieces;
}

typedef ZEKErrorCode (*AlgFlatFunc)(ZEKLayerH, ZEKLayerH, ZEKLayerH, char **,
                                    VOXAProgressCallback, void *);

struct AlgOp
{
    const char *pszName;
    ZEKErrorCode (ZEKLayer::*pfnMember)(ZEKLayer *, ZEKLayer *, char **,
                                        VOXAProgressCallback, void *);
    AlgFlatFunc pfnFlat;
};

const AlgOp kAlgOps[] = {
    {"Intersection", &ZEKLayer::Intersection, ZEK_L_Intersection},
    {"Union", &ZEKLayer::Union, ZEK_L_Union},
    {"SymDifference", &ZEKLayer::SymDifference, ZEK_L_SymDifference},
    {"Identity", &ZEKLayer::Identity, ZEK_L_Identity},
    {"Update", &ZEKLayer::Update, ZEK_L_Update},
    {"Clip", &ZEKLayer::Clip, ZEK_L_Clip},
    {"Erase", &ZEKLayer::Erase, ZEK_L_Erase},
};

ZEKErrorCode AlgRun(const AlgOp &sOp, ZEKLayer *poInput, ZEKLayer *poMethod,
                    ZEKLayer *poResult, char **papszOptions = nullptr,
                    VOXAProgressCallback pfnProgress = nullptr,
                    void *pProgressArg = nullptr)
{
    return (poInput->*sOp.pfnMember)(poMethod, poResult, papszOptions,
                                     pfnProgress, pProgressArg);
}

const AlgOp &AlgOpNamed(const char *pszName)
{
    for (const auto &sOp : kAlgOps)
        if (EQUAL(sOp.pszName, pszName))
            return sOp;
    return kAlgOps[0];
}

/* A layer in front of another one, to give it a fast feature count or to
 * make its writes fail. */
class AlgTweakedLayer final : public ZEKLayerDecorator
{
  public:
    bool m_bFastCount = false;
    ZEKErrorCode m_eWriteError = ZEKERR_NONE;
    int m_nFailEvery = 1;
    int m_nWrites = 0;

    explicit AlgTweakedLayer(ZEKLayer *poBase)
        : ZEKLayerDecorator(poBase, FALSE)
    {
    }

    VIntBig GetFeatureCount(int bForce) override
    {
        if (m_bFastCount)
            return m_poBaseLayer->GetFeatureCount(TRUE);
        return ZEKLayerDecorator::GetFeatureCount(bForce);
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        m_nWrites++;
        if (m_eWriteError != ZEKERR_NONE && m_nWrites % m_nFailEvery == 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "refused write");
            return m_eWriteError;
        }
        return ZEKLayerDecorator::ICreateFeature(poFeature);
    }
};

const char *const kSquareA = "POLYGON((0 0,10 0,10 10,0 10,0 0))";
const char *const kSquareB = "POLYGON((5 5,15 5,15 15,5 15,5 5))";
const char *const kSquareRight = "POLYGON((10 0,20 0,20 10,10 10,10 0))";
const char *const kSquareFar = "POLYGON((100 100,101 100,101 101,100 101,100 100))";

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Result schema                                                       */
/* ------------------------------------------------------------------------ */

TEST(LayerAlgebra, FreshResultReceivesPrefixedFieldsOfTheSourcesItCombines)
{
    // Per operation: does it copy the method layer's fields too?
    const std::map<std::string, bool> oCombines = {
        {"Intersection", true}, {"Union", true},  {"SymDifference", true},
        {"Identity", true},     {"Update", false}, {"Clip", false},
        {"Erase", false}};

    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        auto poInput = AlgLayer("in", "a");
        ZEKFieldDefn oName("name", ZFTString);
        poInput->CreateField(&oName, TRUE);
        auto poMethod = AlgLayer("method", "b");
        TestVectorLayer oResult("result");

        char **papszOptions = nullptr;
        papszOptions = QSLSetNameValue(papszOptions, "INPUT_PREFIX", "in_");
        papszOptions = QSLSetNameValue(papszOptions, "METHOD_PREFIX", "m_");
        EXPECT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oResult,
                         papszOptions),
                  ZEKERR_NONE);
        QSLDestroy(papszOptions);

        ZEKFeatureDefn *poDefn = oResult.GetLayerDefn();
        const bool bCombines = oCombines.at(sOp.pszName);
        ASSERT_EQ(poDefn->GetFieldCount(), bCombines ? 3 : 2);
        EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "in_a");
        EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "in_name");
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTString);
        if (bCombines)
        {
            EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "m_b");
        }
    }
}

TEST(LayerAlgebra, ResultWithFieldsGetsValuesByNameAndNothingCreated)
{
    auto poInput = AlgLayer("in", "a");
    ZEKFieldDefn oExtra("dropped", ZFTInteger);
    poInput->CreateField(&oExtra, TRUE);
    AlgAdd(poInput.get(), 7, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 9, kSquareB);

    for (const char *pszOp : {"Intersection", "Update"})
    {
        SCOPED_TRACE(pszOp);
        TestVectorLayer oResult("result");
        ZEKFieldDefn oB("M_B", ZFTInteger);  // matched case-insensitively
        ZEKFieldDefn oOther("other", ZFTString);
        oResult.CreateField(&oB, TRUE);
        oResult.CreateField(&oOther, TRUE);

        char **papszOptions = QSLSetNameValue(nullptr, "METHOD_PREFIX", "m_");
        EXPECT_EQ(AlgRun(AlgOpNamed(pszOp), poInput.get(), poMethod.get(),
                         &oResult, papszOptions),
                  ZEKERR_NONE);
        QSLDestroy(papszOptions);

        EXPECT_EQ(oResult.GetLayerDefn()->GetFieldCount(), 2);
        bool bSawMethodValue = false;
        for (const auto &poFeature : oResult.Stored())
        {
            EXPECT_FALSE(poFeature->IsFieldSet(1));
            if (poFeature->IsFieldSet(0))
            {
                EXPECT_EQ(poFeature->GetFieldAsInteger(0), 9);
                bSawMethodValue = true;
            }
        }
        EXPECT_TRUE(bSawMethodValue);
    }
}

/* ------------------------------------------------------------------------ */
/*      Pieces of small fixtures                                            */
/* ------------------------------------------------------------------------ */

TEST(LayerAlgebra, OverlappingSquaresPiecesPerOperation)
{
    // Input square A (a=1) and method square B (b=2) overlap in a 5x5
    // square; each operation's pieces as (a, b, area), in writing order.
    struct Case
    {
        const char *pszOp;
        std::vector<std::tuple<int, int, double>> aoExpected;
    };
    const Case aoCases[] = {
        {"Intersection", {{1, 2, 25.0}}},
        {"Union", {{1, 2, 25.0}, {1, -1, 75.0}, {-1, 2, 75.0}}},
        {"SymDifference", {{1, -1, 75.0}, {-1, 2, 75.0}}},
        {"Identity", {{1, 2, 25.0}, {1, -1, 75.0}}},
        // A fresh result has no method fields: the method feature comes
        // back whole, without values.
        {"Update", {{1, -1, 75.0}, {-1, -1, 100.0}}},
        {"Clip", {{1, -1, 25.0}}},
        {"Erase", {{1, -1, 75.0}}},
    };

    for (const auto &sCase : aoCases)
    {
        SCOPED_TRACE(sCase.pszOp);
        auto poInput = AlgLayer("in", "a");
        AlgAdd(poInput.get(), 1, kSquareA);
        auto poMethod = AlgLayer("method", "b");
        AlgAdd(poMethod.get(), 2, kSquareB);
        TestVectorLayer oResult("result");

        ASSERT_EQ(AlgRun(AlgOpNamed(sCase.pszOp), poInput.get(),
                         poMethod.get(), &oResult),
                  ZEKERR_NONE);
        const auto aoPieces = AlgPieces(&oResult);
        ASSERT_EQ(aoPieces.size(), sCase.aoExpected.size());
        for (size_t i = 0; i < aoPieces.size(); i++)
        {
            EXPECT_EQ(aoPieces[i].a, std::get<0>(sCase.aoExpected[i])) << i;
            EXPECT_EQ(aoPieces[i].b, std::get<1>(sCase.aoExpected[i])) << i;
            EXPECT_NEAR(aoPieces[i].dfArea, std::get<2>(sCase.aoExpected[i]),
                        1e-9)
                << i;
            EXPECT_EQ(oResult.Stored()[i]->GetFID(), static_cast<VIntBig>(i));
        }
    }
}

TEST(LayerAlgebra, UntouchedInputFeatureAndFeaturesWithoutGeometry)
{
    // The far square meets no method feature; the feature without geometry
    // takes no part at all.
    struct Case
    {
        const char *pszOp;
        std::vector<std::tuple<int, int, double>> aoExpected;
    };
    const Case aoCases[] = {
        {"Erase", {{1, -1, 75.0}, {3, -1, 1.0}}},
        {"Clip", {{1, -1, 25.0}}},
        {"Intersection", {{1, 2, 25.0}}},
        {"Identity", {{1, 2, 25.0}, {1, -1, 75.0}, {3, -1, 1.0}}},
        {"SymDifference", {{1, -1, 75.0}, {3, -1, 1.0}, {-1, 2, 75.0}}},
    };
    for (const auto &sCase : aoCases)
    {
        SCOPED_TRACE(sCase.pszOp);
        auto poInput = AlgLayer("in", "a");
        AlgAdd(poInput.get(), 1, kSquareA);
        AlgAdd(poInput.get(), 2, nullptr);
        AlgAdd(poInput.get(), 3, kSquareFar);
        auto poMethod = AlgLayer("method", "b");
        AlgAdd(poMethod.get(), 2, kSquareB);
        AlgAdd(poMethod.get(), 4, nullptr);
        TestVectorLayer oResult("result");

        ASSERT_EQ(AlgRun(AlgOpNamed(sCase.pszOp), poInput.get(),
                         poMethod.get(), &oResult),
                  ZEKERR_NONE);
        const auto aoPieces = AlgPieces(&oResult);
        ASSERT_EQ(aoPieces.size(), sCase.aoExpected.size());
        for (size_t i = 0; i < aoPieces.size(); i++)
        {
            EXPECT_EQ(aoPieces[i].a, std::get<0>(sCase.aoExpected[i])) << i;
            EXPECT_EQ(aoPieces[i].b, std::get<1>(sCase.aoExpected[i])) << i;
            EXPECT_NEAR(aoPieces[i].dfArea, std::get<2>(sCase.aoExpected[i]),
                        1e-9)
                << i;
        }
    }
}

TEST(LayerAlgebra, AdjacentSquaresAndLowerDimensionPieces)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareRight);

    {
        // Kept by default with an untyped result: the shared edge.
        TestVectorLayer oResult("result");
        ASSERT_EQ(poInput->Intersection(poMethod.get(), &oResult),
                  ZEKERR_NONE);
        ASSERT_EQ(oResult.Stored().size(), 1u);
        const ZEKGeometry *poGeom = oResult.Stored()[0]->GetGeometryRef();
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(poGeom->getDimension(), 1);
    }
    {
        TestVectorLayer oResult("result");
        char **papszOptions = QSLSetNameValue(
            nullptr, "KEEP_LOWER_DIMENSION_GEOMETRIES", "NO");
        ASSERT_EQ(poInput->Intersection(poMethod.get(), &oResult,
                                        papszOptions),
                  ZEKERR_NONE);
        QSLDestroy(papszOptions);
        EXPECT_TRUE(oResult.Stored().empty());
    }
    {
        // A typed result cannot take them: the option is turned off, with a
        // debug message saying so.
        TestVectorLayer oResult("result", wkbPolygon);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        {
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            QOXInstallErrorHandlerAccumulator(aoErrors);
            const ZEKErrorCode eErr =
                poInput->Identity(poMethod.get(), &oResult);
            QOXUninstallErrorHandlerAccumulator();
            EXPECT_EQ(eErr, ZEKERR_NONE);
        }
        bool bFound = false;
        for (const auto &sErr : aoErrors)
        {
            if (sErr.type == QE_Debug &&
                sErr.msg.find("ZEK: Resetting KEEP_LOWER_DIMENSION_GEOMETRIES "
                              "to NO since the result layer does not allow "
                              "it.") != std::string::npos)
                bFound = true;
        }
        EXPECT_TRUE(bFound);
        // Only the input itself (no shared edge piece).
        ASSERT_EQ(oResult.Stored().size(), 1u);
        EXPECT_NEAR(AlgArea(oResult.Stored()[0]->GetGeometryRef()), 100.0,
                    1e-9);
    }
}

TEST(LayerAlgebra, PromoteToMultiAndPretestContainment)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, "POLYGON((2 2,3 2,3 3,2 3,2 2))");
    AlgAdd(poMethod.get(), 3, kSquareB);

    TestVectorLayer oResult("result");
    char **papszOptions = nullptr;
    papszOptions = QSLSetNameValue(papszOptions, "PROMOTE_TO_MULTI", "YES");
    papszOptions = QSLSetNameValue(papszOptions, "PRETEST_CONTAINMENT", "YES");
    ASSERT_EQ(poInput->Intersection(poMethod.get(), &oResult, papszOptions),
              ZEKERR_NONE);
    QSLDestroy(papszOptions);
    const auto aoPieces = AlgPieces(&oResult);
    ASSERT_EQ(aoPieces.size(), 2u);
    EXPECT_EQ(aoPieces[0].osType, "Multi Polygon");
    EXPECT_NEAR(aoPieces[0].dfArea, 1.0, 1e-12);
    EXPECT_EQ(aoPieces[1].osType, "Multi Polygon");
    EXPECT_NEAR(aoPieces[1].dfArea, 25.0, 1e-12);

    // Update's second pass writes the method geometries as they are.
    TestVectorLayer oUpdate("update");
    papszOptions = QSLSetNameValue(nullptr, "PROMOTE_TO_MULTI", "YES");
    ASSERT_EQ(poInput->Update(poMethod.get(), &oUpdate, papszOptions),
              ZEKERR_NONE);
    QSLDestroy(papszOptions);
    const auto aoUpdate = AlgPieces(&oUpdate);
    ASSERT_EQ(aoUpdate.size(), 3u);
    EXPECT_EQ(aoUpdate[0].osType, "Multi Polygon");
    EXPECT_EQ(aoUpdate[1].osType, "Polygon");
    EXPECT_EQ(aoUpdate[2].osType, "Polygon");
}

/* ------------------------------------------------------------------------ */
/*      Spatial filters                                                     */
/* ------------------------------------------------------------------------ */

TEST(LayerAlgebra, MethodFilterLimitsTheRunAndIsPutBack)
{
    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        auto poInput = AlgLayer("in", "a");
        AlgAdd(poInput.get(), 1, kSquareA);
        AlgAdd(poInput.get(), 3, kSquareFar);
        auto poMethod = AlgLayer("method", "b");
        AlgAdd(poMethod.get(), 2, kSquareB);
        AlgAdd(poMethod.get(), 5, "POLYGON((100 100,102 100,102 102,100 102,"
                                  "100 100))");
        // The method filter covers the left half of the plane only.
        std::unique_ptr<ZEKGeometry> poFilter(
            AlgGeom("POLYGON((-50 -50,50 -50,50 50,-50 50,-50 -50))"));
        poMethod->SetSpatialFilter(poFilter.get());
        std::unique_ptr<ZEKGeometry> poInputFilter(
            AlgGeom("POLYGON((-500 -500,500 -500,500 500,-500 500,"
                    "-500 -500))"));
        poInput->SetSpatialFilter(poInputFilter.get());

        TestVectorLayer oResult("result");
        ASSERT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oResult),
                  ZEKERR_NONE);
        // The far input square lies outside the method filter: no operation
        // writes anything carrying a=3.
        for (const auto &sPiece : AlgPieces(&oResult))
            EXPECT_NE(sPiece.a, 3);

        ASSERT_NE(poMethod->GetSpatialFilter(), nullptr);
        EXPECT_TRUE(poMethod->GetSpatialFilter()->Equals(poFilter.get()));
        EXPECT_EQ(poMethod->GetGeomFieldFilter(), 0);
        ASSERT_NE(poInput->GetSpatialFilter(), nullptr);
        EXPECT_TRUE(poInput->GetSpatialFilter()->Equals(poInputFilter.get()));
    }
}

TEST(LayerAlgebra, UnfilteredMethodLayerStaysUnfiltered)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareB);
    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        TestVectorLayer oResult("result");
        ASSERT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oResult),
                  ZEKERR_NONE);
        EXPECT_EQ(poMethod->GetSpatialFilter(), nullptr);
        EXPECT_EQ(poInput->GetSpatialFilter(), nullptr);
    }
}

/* ------------------------------------------------------------------------ */
/*      Progress                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

struct AlgProgress
{
    std::vector<double> adfCalls{};
    int nStopAt = -1;  // answer false at this call (0-based)
};

int QOX_STDCALL AlgProgressFunc(double dfComplete, const char *pszMessage,
                                void *pData)
{
    auto *psProgress = static_cast<AlgProgress *>(pData);
    EXPECT_STREQ(pszMessage, "");
    psProgress->adfCalls.push_back(dfComplete);
    return static_cast<int>(psProgress->adfCalls.size()) - 1 !=
           psProgress->nStopAt;
}

}  // namespace

TEST(LayerAlgebra, ProgressWithoutFastCountIsCalledOnceAtTheEnd)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    AlgAdd(poInput.get(), 3, kSquareFar);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareB);
    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        TestVectorLayer oResult("result");
        AlgProgress sProgress;
        ASSERT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oResult,
                         nullptr, AlgProgressFunc, &sProgress),
                  ZEKERR_NONE);
        ASSERT_EQ(sProgress.adfCalls.size(), 1u);
        EXPECT_EQ(sProgress.adfCalls[0], 1.0);
    }
}

TEST(LayerAlgebra, ProgressFractionsAndUserStop)
{
    TestVectorLayer oInputStore("in");
    {
        ZEKFieldDefn oA("a", ZFTInteger);
        oInputStore.CreateField(&oA, TRUE);
    }
    AlgAdd(&oInputStore, 1, kSquareA);
    AlgAdd(&oInputStore, 3, kSquareFar);
    AlgTweakedLayer oInput(&oInputStore);
    oInput.m_bFastCount = true;
    auto poMethodStore = AlgLayer("method", "b");
    AlgAdd(poMethodStore.get(), 2, kSquareB);
    AlgAdd(poMethodStore.get(), 4, kSquareRight);
    AlgTweakedLayer oMethod(poMethodStore.get());
    oMethod.m_bFastCount = true;

    {
        // Erase counts the input only: ticks at 1/2 before the second
        // feature, then 1.0.
        TestVectorLayer oResult("result");
        AlgProgress sProgress;
        ASSERT_EQ(oInput.Erase(&oMethod, &oResult, nullptr, AlgProgressFunc,
                               &sProgress),
                  ZEKERR_NONE);
        EXPECT_EQ(sProgress.adfCalls, (std::vector<double>{0.5, 1.0}));
    }
    {
        // Union counts both layers and runs on across its two passes.
        TestVectorLayer oResult("result");
        AlgProgress sProgress;
        ASSERT_EQ(oInput.Union(&oMethod, &oResult, nullptr, AlgProgressFunc,
                               &sProgress),
                  ZEKERR_NONE);
        EXPECT_EQ(sProgress.adfCalls,
                  (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    }
    {
        TestVectorLayer oResult("result");
        AlgProgress sProgress;
        sProgress.nStopAt = 1;
        std::unique_ptr<ZEKGeometry> poFilter(
            AlgGeom("POLYGON((-50 -50,50 -50,50 50,-50 50,-50 -50))"));
        oMethod.SetSpatialFilter(poFilter.get());
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        const ZEKErrorCode eErr = oInput.Union(
            &oMethod, &oResult, nullptr, AlgProgressFunc, &sProgress);
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(eErr, ZEKERR_FAILURE);
        EXPECT_EQ(sProgress.adfCalls.size(), 2u);
        ASSERT_FALSE(aoErrors.empty());
        EXPECT_EQ(aoErrors.back().msg, "User terminated");
        EXPECT_EQ(aoErrors.back().no, QOXE_Interrupted);
        // Stopped in the first pass: the filter is back all the same.
        ASSERT_NE(oMethod.GetSpatialFilter(), nullptr);
        EXPECT_TRUE(oMethod.GetSpatialFilter()->Equals(poFilter.get()));
    }
}

/* ------------------------------------------------------------------------ */
/*      Failures                                                            */
/* ------------------------------------------------------------------------ */

TEST(LayerAlgebra, FailingResultWritesStopOrAreSkipped)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    AlgAdd(poInput.get(), 3, kSquareFar);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareB);

    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        {
            TestVectorLayer oStore("result");
            AlgTweakedLayer oResult(&oStore);
            oResult.m_eWriteError = ZEKERR_UNSUPPORTED_OPERATION;
            QOXPushErrorHandler(QOXQuietErrorHandler);
            const ZEKErrorCode eErr =
                AlgRun(sOp, poInput.get(), poMethod.get(), &oResult);
            QOXPopErrorHandler();
            // The result layer's own code comes back, after the first write.
            EXPECT_EQ(eErr, ZEKERR_UNSUPPORTED_OPERATION);
            EXPECT_EQ(oResult.m_nWrites, 1);
        }
        {
            // Every other write refused: with SKIP_FAILURES the run goes to
            // the end and the rest is written.
            TestVectorLayer oStore("result");
            AlgTweakedLayer oResult(&oStore);
            oResult.m_eWriteError = ZEKERR_FAILURE;
            oResult.m_nFailEvery = 2;
            TestVectorLayer oReference("reference");
            ASSERT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oReference),
                      ZEKERR_NONE);
            char **papszOptions =
                QSLSetNameValue(nullptr, "SKIP_FAILURES", "YES");
            QOXPushErrorHandler(QOXQuietErrorHandler);
            const ZEKErrorCode eErr = AlgRun(sOp, poInput.get(),
                                             poMethod.get(), &oResult,
                                             papszOptions);
            QOXPopErrorHandler();
            QSLDestroy(papszOptions);
            EXPECT_EQ(eErr, ZEKERR_NONE);
            EXPECT_EQ(QOXGetLastErrorType(), QE_None);
            EXPECT_EQ(static_cast<size_t>(oResult.m_nWrites),
                      oReference.Stored().size());
            EXPECT_EQ(oStore.Stored().size(),
                      (oReference.Stored().size() + 1) / 2);
        }
    }
}

namespace
{

/* A result layer whose field creation fails. */
class AlgNoFieldsLayer final : public ZEKLayerDecorator
{
  public:
    explicit AlgNoFieldsLayer(ZEKLayer *poBase)
        : ZEKLayerDecorator(poBase, FALSE)
    {
    }
    ZEKErrorCode CreateField(ZEKFieldDefn *, int) override
    {
        QOXError(QE_Failure, QOXE_Unsupported, "no fields here");
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
};

}  // namespace

TEST(LayerAlgebra, FailingFieldCreation)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareB);

    TestVectorLayer oStore("result");
    AlgNoFieldsLayer oResult(&oStore);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_EQ(poInput->Union(poMethod.get(), &oResult),
              ZEKERR_UNSUPPORTED_OPERATION);
    QOXPopErrorHandler();
    EXPECT_TRUE(oStore.Stored().empty());

    char **papszOptions = QSLSetNameValue(nullptr, "SKIP_FAILURES", "YES");
    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_EQ(poInput->Union(poMethod.get(), &oResult, papszOptions),
              ZEKERR_NONE);
    QOXPopErrorHandler();
    QSLDestroy(papszOptions);
    EXPECT_EQ(oStore.Stored().size(), 3u);
}

TEST(LayerAlgebra, FailingGeometryOperation)
{
    // A ring of three points cannot be handed to the geometry engine.
    const char *pszBroken = "POLYGON((1 1,9 9,1 1))";
    for (const char *pszOp : {"Intersection", "Union", "Identity", "Clip",
                              "Erase", "SymDifference", "Update"})
    {
        SCOPED_TRACE(pszOp);
        auto poInput = AlgLayer("in", "a");
        AlgAdd(poInput.get(), 1, pszBroken);
        AlgAdd(poInput.get(), 3, kSquareA);
        auto poMethod = AlgLayer("method", "b");
        AlgAdd(poMethod.get(), 2, kSquareB);

        TestVectorLayer oResult("result");
        QOXPushErrorHandler(QOXQuietErrorHandler);
        EXPECT_EQ(AlgRun(AlgOpNamed(pszOp), poInput.get(), poMethod.get(),
                         &oResult),
                  ZEKERR_FAILURE);
        QOXPopErrorHandler();

        TestVectorLayer oSkipped("result");
        char **papszOptions = QSLSetNameValue(nullptr, "SKIP_FAILURES", "YES");
        QOXPushErrorHandler(QOXQuietErrorHandler);
        EXPECT_EQ(AlgRun(AlgOpNamed(pszOp), poInput.get(), poMethod.get(),
                         &oSkipped, papszOptions),
                  ZEKERR_NONE);
        QOXPopErrorHandler();
        QSLDestroy(papszOptions);
        // The sound square still gets its pieces.
        bool bSawSquare = false;
        for (const auto &sPiece : AlgPieces(&oSkipped))
            if (sPiece.a == 3)
                bSawSquare = true;
        EXPECT_TRUE(bSawSquare);
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST(LayerAlgebra, FlatFunctionsCheckHandlesInOrderAndForward)
{
    auto poInput = AlgLayer("in", "a");
    AlgAdd(poInput.get(), 1, kSquareA);
    auto poMethod = AlgLayer("method", "b");
    AlgAdd(poMethod.get(), 2, kSquareB);
    ZEKLayerH hIn = ZEKLayer::ToHandle(poInput.get());
    ZEKLayerH hMethod = ZEKLayer::ToHandle(poMethod.get());

    for (const auto &sOp : kAlgOps)
    {
        SCOPED_TRACE(sOp.pszName);
        TestVectorLayer oResult("result");
        ZEKLayerH hResult = ZEKLayer::ToHandle(&oResult);
        const std::string osFunc = std::string("ZEK_L_") + sOp.pszName;

        struct Case
        {
            ZEKLayerH hIn, hMethod, hResult;
            const char *pszArg;
        };
        const Case aoCases[] = {
            {nullptr, nullptr, nullptr, "pLayerInput"},
            {nullptr, hMethod, hResult, "pLayerInput"},
            {hIn, nullptr, nullptr, "pLayerMethod"},
            {hIn, hMethod, nullptr, "pLayerResult"},
        };
        for (const auto &sCase : aoCases)
        {
            std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
            QOXInstallErrorHandlerAccumulator(aoErrors);
            const ZEKErrorCode eErr =
                sOp.pfnFlat(sCase.hIn, sCase.hMethod, sCase.hResult, nullptr,
                            nullptr, nullptr);
            QOXUninstallErrorHandlerAccumulator();
            EXPECT_EQ(eErr, ZEKERR_INVALID_HANDLE);
            ASSERT_EQ(aoErrors.size(), 1u);
            EXPECT_EQ(aoErrors[0].type, QE_Failure);
            EXPECT_EQ(aoErrors[0].no, QOXE_NullObject);
            EXPECT_EQ(aoErrors[0].msg, std::string("Pointer '") +
                                           sCase.pszArg + "' is NULL in '" +
                                           osFunc + "'.\n");
        }
        EXPECT_TRUE(oResult.Stored().empty());

        AlgProgress sProgress;
        EXPECT_EQ(sOp.pfnFlat(hIn, hMethod, hResult, nullptr, AlgProgressFunc,
                              &sProgress),
                  ZEKERR_NONE);
        EXPECT_FALSE(oResult.Stored().empty());
        EXPECT_EQ(sProgress.adfCalls, (std::vector<double>{1.0}));
    }
}

/* ------------------------------------------------------------------------ */
/*      Agreement with shapely                                              */
/* ------------------------------------------------------------------------ */

namespace
{

bool AlgRunShapely(const std::string &osScript, const std::string &osData,
                   std::string &osOut)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        return false;
    char szDir[] = "/tmp/zek_algebra_XXXXXX";
    if (mkdtemp(szDir) == nullptr)
        return false;
    const std::string osScriptPath = std::string(szDir) + "/overlay.py";
    const std::string osDataPath = std::string(szDir) + "/layers.txt";
    {
        std::ofstream oScript(osScriptPath);
        oScript << osScript;
        std::ofstream oData(osDataPath);
        oData << osData;
    }
    const std::string osCmd =
        "/usr/bin/python3 " + osScriptPath + " " + osDataPath + " 2>/dev/null";
    FILE *fp = popen(osCmd.c_str(), "r");
    bool bOK = false;
    if (fp != nullptr)
    {
        char szBuf[4096];
        size_t nRead;
        while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
            osOut.append(szBuf, nRead);
        bOK = pclose(fp) == 0;
    }
    unlink(osScriptPath.c_str());
    unlink(osDataPath.c_str());
    rmdir(szDir);
    return bOK;
}

// The same per-feature definitions, written with shapely: candidates of a
// feature are the features of the other layer that intersect it.
const char *const kAlgShapelyScript = R"PY(
import sys
from shapely import wkt
from shapely.ops import unary_union

inp, met = [], []
for line in open(sys.argv[1]):
    kind, ident, text = line.rstrip("\n").split(" ", 2)
    (inp if kind == "I" else met).append((int(ident), wkt.loads(text)))

out = []
def emit(op, a, b, g):
    if not g.is_empty:
        out.append("%s %d %d %r" % (op, a, b, g.area))

def cands(g, others):
    return [h for _, h in others if h.intersects(g)]

def pieces(op):
    for a, g in inp:
        for b, h in met:
            if g.intersects(h):
                emit(op, a, b, g.intersection(h))

def remainders(op, layer, others, as_input):
    for i, g in layer:
        c = cands(g, others)
        r = g.difference(unary_union(c)) if c else g
        emit(op, i if as_input else -1, -1 if as_input else i, r)

pieces("Intersection")
pieces("Union"); remainders("Union", inp, met, True); remainders("Union", met, inp, False)
pieces("Identity"); remainders("Identity", inp, met, True)
remainders("SymDifference", inp, met, True); remainders("SymDifference", met, inp, False)
remainders("Update", inp, met, True)
for b, h in met:
    emit("Update", -1, b, h)
for a, g in inp:
    c = cands(g, met)
    if c:
        emit("Clip", a, -1, g.intersection(unary_union(c)))
remainders("Erase", inp, met, True)
print("\n".join(out))
)PY";

/* A star-shaped polygon (so a simple one) around a random centre. */
std::string AlgRandomPolygon(std::mt19937 &oRand)
{
    std::uniform_real_distribution<double> oCentre(0.0, 100.0);
    std::uniform_real_distribution<double> oRadius(4.0, 18.0);
    std::uniform_real_distribution<double> oFactor(0.45, 1.0);
    std::uniform_int_distribution<int> oCount(4, 11);
    const double dfCX = oCentre(oRand);
    const double dfCY = oCentre(oRand);
    const double dfR = oRadius(oRand);
    const int nPoints = oCount(oRand);
    const double dfPhase = oFactor(oRand) * 6.0;
    std::string osWkt = "POLYGON((";
    std::string osFirst;
    for (int i = 0; i < nPoints; i++)
    {
        const double dfAngle = dfPhase + 2.0 * M_PI * i / nPoints;
        const double dfRad = dfR * oFactor(oRand);
        const std::string osPoint =
            QOXSPrintf("%.17g %.17g", dfCX + dfRad * std::cos(dfAngle),
                       dfCY + dfRad * std::sin(dfAngle));
        if (i == 0)
            osFirst = osPoint;
        osWkt += osPoint + ",";
    }
    return osWkt + osFirst + "))";
}

}  // namespace

TEST(LayerAlgebra, AgreesWithShapelyOnRandomPolygonLayers)
{
    std::mt19937 oRand(20240611);
    auto poInput = AlgLayer("in", "a");
    auto poMethod = AlgLayer("method", "b");
    std::string osData;
    for (int i = 0; i < 40; i++)
    {
        const std::string osWkt = AlgRandomPolygon(oRand);
        AlgAdd(poInput.get(), i, osWkt.c_str());
        osData += "I " + std::to_string(i) + " " + osWkt + "\n";
    }
    for (int i = 0; i < 40; i++)
    {
        const std::string osWkt = AlgRandomPolygon(oRand);
        AlgAdd(poMethod.get(), 100 + i, osWkt.c_str());
        osData += "M " + std::to_string(100 + i) + " " + osWkt + "\n";
    }

    std::string osOut;
    if (!AlgRunShapely(kAlgShapelyScript, osData, osOut))
        GTEST_SKIP() << "python3 with shapely is not available";

    // (operation, a, b) -> area
    typedef std::map<std::tuple<std::string, int, int>, double> AreaMap;
    AreaMap oExpected;
    const QOXStringList aosLines(QSLTokenizeString2(osOut.c_str(), "\n", 0), TRUE);
    for (int i = 0; i < aosLines.size(); i++)
    {
        const QOXStringList aosTok(QSLTokenizeString2(aosLines[i], " ", 0), TRUE);
        ASSERT_EQ(aosTok.size(), 4) << aosLines[i];
        oExpected[std::make_tuple(std::string(aosTok[0]), atoi(aosTok[1]),
                                  atoi(aosTok[2]))] += QOXAtof(aosTok[3]);
    }
    ASSERT_FALSE(oExpected.empty());

    AreaMap oGot;
    for (const auto &sOp : kAlgOps)
    {
        TestVectorLayer oResult("result");
        if (EQUAL(sOp.pszName, "Update"))
        {
            // Prepared fields, so that the method values reach the result.
            ZEKFieldDefn oA("a", ZFTInteger);
            ZEKFieldDefn oB("b", ZFTInteger);
            oResult.CreateField(&oA, TRUE);
            oResult.CreateField(&oB, TRUE);
        }
        ASSERT_EQ(AlgRun(sOp, poInput.get(), poMethod.get(), &oResult),
                  ZEKERR_NONE)
            << sOp.pszName;
        for (const auto &sPiece : AlgPieces(&oResult))
            oGot[std::make_tuple(std::string(sOp.pszName), sPiece.a,
                                 sPiece.b)] += sPiece.dfArea;
    }

    // Pieces of no area (points, edges) are not compared.
    auto Significant = [](const AreaMap &oMap)
    {
        AreaMap oOut;
        for (const auto &oIt : oMap)
            if (oIt.second > 1e-6)
                oOut.insert(oIt);
        return oOut;
    };
    const AreaMap oExp = Significant(oExpected);
    const AreaMap oHave = Significant(oGot);
    size_t nCompared = 0;
    for (const auto &oIt : oExp)
    {
        const auto &oKey = oIt.first;
        SCOPED_TRACE(std::get<0>(oKey) + " " +
                     std::to_string(std::get<1>(oKey)) + " " +
                     std::to_string(std::get<2>(oKey)));
        auto oFound = oHave.find(oKey);
        ASSERT_NE(oFound, oHave.end());
        EXPECT_LE(std::fabs(oFound->second - oIt.second),
                  1e-9 * std::max(1.0, oIt.second));
        nCompared++;
    }
    EXPECT_EQ(oHave.size(), oExp.size());
    // Every operation took part.
    for (const auto &sOp : kAlgOps)
    {
        bool bSeen = false;
        for (const auto &oIt : oExp)
            if (std::get<0>(oIt.first) == sOp.pszName)
                bSeen = true;
        EXPECT_TRUE(bSeen) << sOp.pszName;
    }
    EXPECT_GT(nCompared, 100u);
}
