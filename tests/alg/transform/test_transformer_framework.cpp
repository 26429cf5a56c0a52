// The transformer framework: the signature check of every generic
// operation, cloning through create-similar or through XML, and the
// registry of outside kinds with its lookup order.
#include "transform_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

using transformtest::CountingTransformer;
using transformtest::Errors;

TEST(TransformerFramework, ForeignBlocksAreRefusedByEveryOperation)
{
    // Starts like a block but with the wrong signature.
    struct
    {
        char sig[4];
        char pad[60];
    } sForeign;
    memcpy(sForeign.sig, "VTI1", 4);
    memset(sForeign.pad, 0, sizeof(sForeign.pad));
    double x = 1, y = 2, z = 0;
    int bOK = 1;

    struct Case
    {
        const char *pszMsg;
        std::function<bool(void *)> fnCall;  // true when the neutral value came
    };
    const Case aoCases[] = {
        {"Attempt to use non-VTI2 transformer.",
         [&](void *p) { return VOXAUseTransformer(p, 0, 1, &x, &y, &z, &bOK) == 0; }},
        {"Attempt to destroy non-VTI2 transformer.",
         [](void *p)
         {
             VOXADestroyTransformer(p);
             return true;
         }},
        {"Attempt to serialize non-VTI2 transformer.",
         [](void *p) { return VOXASerializeTransformer(nullptr, p) == nullptr; }},
        {"Attempt to clone non-VTI2 transformer.",
         [](void *p) { return VOXACloneTransformer(p) == nullptr; }},
        {"Attempt to call CreateSimilar on a non-VTI2 transformer.",
         [](void *p) { return VOXACreateSimilarTransformer(p, 2, 2) == nullptr; }},
    };
    for (const Case &oCase : aoCases)
    {
        Errors oErrors;
        EXPECT_TRUE(oCase.fnCall(&sForeign)) << oCase.pszMsg;
        EXPECT_TRUE(oErrors.Has(oCase.pszMsg)) << oErrors.All();
    }

    // Null: destroy ignores it silently, serialise names the argument.
    {
        Errors oErrors;
        VOXADestroyTransformer(nullptr);
        EXPECT_EQ(oErrors.Failures(), 0u);
        EXPECT_EQ(VOXASerializeTransformer(nullptr, nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has("Pointer 'pTransformArg' is NULL in "
                                "'VOXASerializeTransformer'.\n",
                                QOXE_NullObject))
            << oErrors.All();
        EXPECT_EQ(VOXAUseTransformer(nullptr, 0, 1, &x, &y, &z, &bOK), 0);
    }
}

TEST(TransformerFramework, KindsWithoutEntriesSayWhichIsMissing)
{
    auto *poT = new CountingTransformer();
    Errors oErrors;
    EXPECT_EQ(VOXASerializeTransformer(nullptr, poT), nullptr);
    EXPECT_TRUE(oErrors.Has(
        "No serialization function available for this transformer."));
    EXPECT_EQ(VOXACreateSimilarTransformer(poT, 1, 1), nullptr);
    EXPECT_TRUE(oErrors.Has(
        "No CreateSimilar function available for this transformer."));
    EXPECT_EQ(VOXACloneTransformer(poT), nullptr);

    // Use goes to the kind's own function.
    double x = 1, y = 1, z = 0;
    int bOK = 0;
    EXPECT_TRUE(VOXAUseTransformer(poT, FALSE, 1, &x, &y, &z, &bOK));
    EXPECT_EQ(x, 12.0);
    EXPECT_EQ(y, -2.0);
    EXPECT_EQ(poT->nCalls, 1);
    VOXADestroyTransformer(poT);  // through the cleanup entry
}

TEST(TransformerFramework, ReprojectionCloneGoesThroughXMLAndIsIndependent)
{
    void *pReproj = nullptr;
    {
        Errors oErrors;
        EXPECT_EQ(VOXACreateReprojectionTransformer("not a WKT", "nor this"),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("Failed to import coordinate system `not a WKT'."))
            << oErrors.All();
    }

    ZEKSpatialReference oSrc;
    ZEKSpatialReference oDst;
    oSrc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oDst.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oSrc.importFromEPSG(4326);
    oDst.importFromEPSG(32631);
    pReproj = VOXACreateReprojectionTransformerEx(
        ZEKSpatialReference::ToHandle(&oSrc),
        ZEKSpatialReference::ToHandle(&oDst), nullptr);
    ASSERT_NE(pReproj, nullptr);
    void *pClone = VOXACloneTransformer(pReproj);
    ASSERT_NE(pClone, nullptr);
    EXPECT_NE(pClone, pReproj);

    double x1 = 3.0, y1 = 45.0, x2 = 3.0, y2 = 45.0;
    int b1 = 0, b2 = 0;
    VOXAUseTransformer(pReproj, FALSE, 1, &x1, &y1, nullptr, &b1);
    VOXADestroyTransformer(pReproj);  // the clone must survive this
    VOXAUseTransformer(pClone, FALSE, 1, &x2, &y2, nullptr, &b2);
    EXPECT_TRUE(b1 && b2);
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
    EXPECT_NEAR(x1, 500000.0, 1e-6);
    VOXADestroyTransformer(pClone);
}

/* Outside kinds for the registry tests: the deserialiser records which
 * registration answered in the block's a coefficient. */
void *DeserializeAsOne(QOXXMLNode *)
{
    auto *p = new CountingTransformer();
    p->a = 1;
    return p;
}
void *DeserializeAsTwo(QOXXMLNode *)
{
    auto *p = new CountingTransformer();
    p->a = 2;
    return p;
}
void *DeserializeAsThree(QOXXMLNode *)
{
    auto *p = new CountingTransformer();
    p->a = 3;
    return p;
}

/* Which registration an element name resolves to: the a coefficient, 0
 * when none. */
double ResolvedAs(const char *pszElement, QOXErr *peErr = nullptr)
{
    QOXXMLNode *psNode = QOXCreateXMLNode(nullptr, QXT_Element, pszElement);
    VOXATransformerFunc pfn = nullptr;
    void *pArg = nullptr;
    QOXErr eErr;
    {
        Errors oErrors;
        eErr = VOXADeserializeTransformer(psNode, &pfn, &pArg);
    }
    QOXDestroyXMLNode(psNode);
    if (peErr)
        *peErr = eErr;
    if (pArg == nullptr)
        return 0;
    EXPECT_EQ(pfn, CountingTransformer::Transform);
    const double a = static_cast<CountingTransformer *>(pArg)->a;
    VOXADestroyTransformer(pArg);
    return a;
}

TEST(TransformerFramework, RegistryNewestFirstAndExactNames)
{
    void *h1 = VOXARegisterTransformDeserializer(
        "TestKind", CountingTransformer::Transform, DeserializeAsOne);
    void *h2 = VOXARegisterTransformDeserializer(
        "TestKind", CountingTransformer::Transform, DeserializeAsTwo);
    void *h3 = VOXARegisterTransformDeserializer(
        "OtherKind", CountingTransformer::Transform, DeserializeAsThree);

    EXPECT_EQ(ResolvedAs("TestKind"), 2.0);  // the later registration
    EXPECT_EQ(ResolvedAs("OtherKind"), 3.0);
    QOXErr eErr = QE_None;
    EXPECT_EQ(ResolvedAs("testkind", &eErr), 0.0);  // case matters here
    EXPECT_EQ(eErr, QE_Failure);

    // Unregistering the newest of three leaves the two others.
    VOXAUnregisterTransformDeserializer(h3);
    EXPECT_EQ(ResolvedAs("OtherKind"), 0.0);
    EXPECT_EQ(ResolvedAs("TestKind"), 2.0);
    // Then the later of the two names: the earlier one answers again.
    VOXAUnregisterTransformDeserializer(h2);
    EXPECT_EQ(ResolvedAs("TestKind"), 1.0);
    // A handle that is no longer registered changes nothing.
    int nNotRegistered = 0;
    VOXAUnregisterTransformDeserializer(&nNotRegistered);
    EXPECT_EQ(ResolvedAs("TestKind"), 1.0);
    VOXAUnregisterTransformDeserializer(h1);
    EXPECT_EQ(ResolvedAs("TestKind"), 0.0);
}

TEST(TransformerFramework, DeserializeDispatch)
{
    VOXATransformerFunc pfn = reinterpret_cast<VOXATransformerFunc>(1);
    void *pArg = &pfn;

    // Null and text nodes.
    {
        Errors oErrors;
        EXPECT_EQ(VOXADeserializeTransformer(nullptr, &pfn, &pArg), QE_Failure);
        EXPECT_EQ(pfn, nullptr);
        EXPECT_EQ(pArg, nullptr);
        EXPECT_TRUE(oErrors.Has("Malformed element in VOXADeserializeTransformer"));
        QOXXMLNode *psText = QOXCreateXMLNode(nullptr, QXT_Text, "GenImgProjTransformer");
        EXPECT_EQ(VOXADeserializeTransformer(psText, &pfn, &pArg), QE_Failure);
        EXPECT_EQ(pArg, nullptr);
        QOXDestroyXMLNode(psText);
    }
    // Unknown element.
    {
        Errors oErrors;
        QOXXMLNode *psNode = QOXCreateXMLNode(nullptr, QXT_Element, "Nothing");
        EXPECT_EQ(VOXADeserializeTransformer(psNode, &pfn, &pArg), QE_Failure);
        EXPECT_TRUE(oErrors.Has("Unrecognized element 'Nothing' VOXADeserializeTransformer"))
            << oErrors.All();
        QOXDestroyXMLNode(psNode);
    }
    // Built-in names match in any letter case; an earlier error of the
    // thread does not leak into the result.
    {
        Errors oErrors;
        QOXError(QE_Failure, QOXE_Generic, "unrelated earlier error");
        QOXXMLNode *psTree = QOXParseXMLString(
            "<genimgprojtransformer><SrcGeoTransform>10,2,0,20,0,-2</SrcGeoTransform>"
            "</genimgprojtransformer>");
        ASSERT_NE(psTree, nullptr);
        EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pArg), QE_None);
        EXPECT_EQ(pfn, VOXAGenImgProjTransform);
        ASSERT_NE(pArg, nullptr);
        double x = 1, y = 1;
        int bOK = 0;
        EXPECT_TRUE(pfn(pArg, FALSE, 1, &x, &y, nullptr, &bOK));
        EXPECT_EQ(x, 12.0);
        EXPECT_EQ(y, 18.0);
        // The missing inverse was computed.
        EXPECT_TRUE(pfn(pArg, TRUE, 1, &x, &y, nullptr, &bOK));
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(y, 1.0);
        VOXADestroyTransformer(pArg);
        QOXDestroyXMLNode(psTree);
    }
}

}  // namespace
