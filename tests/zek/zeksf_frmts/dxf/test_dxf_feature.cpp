// The DXF feature: colour resolution (ByLayer, ByBlock, colour methods,
// hidden layers), the copy that keeps the DXF data, and the object
// coordinate system applied to geometries and solid transformations.
#include "dxf_test_helpers.h"

#include <cmath>

using namespace dxftest;

namespace
{

GroupList Layer(const char *pszName, const char *pszColor,
                const char *pszFlags = "0", const char *pszTrueColor = nullptr)
{
    GroupList aoRecord{{0, "LAYER"}, {2, pszName}, {70, pszFlags},
                       {62, pszColor}, {6, "CONTINUOUS"}};
    if (pszTrueColor)
        aoRecord.push_back({420, pszTrueColor});
    return aoRecord;
}

std::unique_ptr<ZEKDXFDataSource> OpenLayers()
{
    const GroupList aoTables = Table(
        "LAYER", {Layer("L3", "3"), Layer("LTC", "1", "0", "255"),
                  Layer("OFF", "-5"), Layer("FROZEN", "4", "1"),
                  Layer("BLK", "5"), Layer("BLK_FROZEN", "2", "1"),
                  Layer("BLK_OFF", "-6")});
    return OpenText(GroupsToText(Drawing({}, aoTables)));
}

struct Props
{
    const char *pszColor;
    const char *pszTrueColor;
};

void SetProps(ZEKDXFFeature &oFeature, const char *pszLayer, Props sProps)
{
    oFeature.SetField("Layer", pszLayer);
    if (sProps.pszColor)
        oFeature.oStyleProps["Color"] = sProps.pszColor;
    if (sProps.pszTrueColor)
        oFeature.oStyleProps["TrueColor"] = sProps.pszTrueColor;
}

const char *Prop(const ZEKDXFFeature &oFeature, const char *pszName)
{
    auto oIter = oFeature.oStyleProps.find(pszName);
    return oIter == oFeature.oStyleProps.end() ? nullptr
                                               : oIter->second.c_str();
}

void ExpectProp(const ZEKDXFFeature &oFeature, const char *pszName,
                const char *pszExpected)
{
    const char *pszValue = Prop(oFeature, pszName);
    if (pszExpected == nullptr)
        EXPECT_EQ(pszValue, nullptr) << pszName;
    else
    {
        ASSERT_NE(pszValue, nullptr) << pszName;
        EXPECT_STREQ(pszValue, pszExpected) << pszName;
    }
}

ZEKFeatureDefn *NewDefn()
{
    auto poDefn = new ZEKFeatureDefn("entities");
    poDefn->Reference();
    ZEKDXFDataSource::AddStandardDXFFields(poDefn, 0);
    return poDefn;
}

}  // namespace

TEST(DXFFeature, ResolveColor)
{
    auto poDS = OpenLayers();
    ASSERT_NE(poDS, nullptr);
    ZEKFeatureDefn *poDefn = NewDefn();

    const struct
    {
        const char *pszLayer;
        Props sOwn;
        bool bBlock;
        const char *pszBlockLayer;
        Props sBlock;
        const char *pszExpected;
        // Style properties afterwards.
        const char *pszColorAfter;
        const char *pszTrueColorAfter;
        const char *pszHiddenAfter;
    } asCases[] = {
        {"L3", {"1", nullptr}, false, nullptr, {}, "#ff0000", "1", nullptr,
         nullptr},
        {"L3", {"1", "16711935"}, false, nullptr, {}, "#ff00ff", "1",
         "16711935", nullptr},
        {"L3", {"256", nullptr}, false, nullptr, {}, "#00ff00", "256",
         nullptr, nullptr},
        {"L3", {nullptr, nullptr}, false, nullptr, {}, "#00ff00", nullptr,
         nullptr, nullptr},
        {"LTC", {"256", nullptr}, false, nullptr, {}, "#0000ff", "256",
         nullptr, nullptr},
        {"NOSUCH", {"256", nullptr}, false, nullptr, {}, "#000000", "256",
         nullptr, nullptr},
        {"L3", {"0", nullptr}, false, nullptr, {}, "#000000", "0", nullptr,
         nullptr},
        // Colour methods in the top byte, unsigned or as a signed 32-bit
        // value.
        {"L3", {"3271524352", nullptr}, false, nullptr, {}, "#ff8000",
         "3271524352", nullptr, nullptr},
        {"L3", {"-1023442944", nullptr}, false, nullptr, {}, "#ff8000",
         "-1023442944", nullptr, nullptr},
        {"L3", {"3271557121", nullptr}, false, nullptr, {}, "#ff0000",
         "3271557121", nullptr, nullptr},
        {"L3", {"3221225472", nullptr}, false, nullptr, {}, "#00ff00",
         "3221225472", nullptr, nullptr},
        {"L3", {"3238002688", nullptr}, false, nullptr, {}, "#000000",
         "3238002688", nullptr, nullptr},
        {"L3", {"300", nullptr}, false, nullptr, {}, "#000000", "300",
         nullptr, nullptr},
        {"L3", {"-3", nullptr}, false, nullptr, {}, "#000000", "-3", nullptr,
         nullptr},
        // Hidden layers: off shows through the alpha only, frozen sets the
        // property too.
        {"OFF", {"1", nullptr}, false, nullptr, {}, "#ff000000", "1",
         nullptr, nullptr},
        {"FROZEN", {"1", nullptr}, false, nullptr, {}, "#ff000000", "1",
         nullptr, "1"},
        // Through block references.
        {"L3", {"0", nullptr}, true, "BLK", {"5", nullptr}, "#0000ff", "5",
         nullptr, nullptr},
        {"L3", {"0", nullptr}, true, "BLK", {"256", nullptr}, "#0000ff", "5",
         nullptr, nullptr},
        {"L3", {"0", nullptr}, true, "BLK", {nullptr, "65280"}, "#00ff00",
         "0", "65280", nullptr},
        {"L3", {"0", nullptr}, true, "LTC", {nullptr, nullptr}, "#0000ff",
         "0", "255", nullptr},
        {"L3", {"256", nullptr}, true, "BLK", {"1", nullptr}, "#0000ff", "5",
         nullptr, nullptr},
        {"L3", {"2", nullptr}, true, "BLK_FROZEN", {"1", nullptr},
         "#ffff0000", "2", nullptr, "1"},
        {"L3", {"2", nullptr}, true, "BLK_OFF", {"1", nullptr}, "#ffff00",
         "2", nullptr, nullptr},
    };
    for (size_t i = 0; i < std::size(asCases); i++)
    {
        const auto &s = asCases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        ZEKDXFFeature oFeature(poDefn);
        SetProps(oFeature, s.pszLayer, s.sOwn);
        ZEKDXFFeature oBlock(poDefn);
        if (s.bBlock)
            SetProps(oBlock, s.pszBlockLayer, s.sBlock);
        EXPECT_EQ(oFeature.ResolveColor(poDS.get(),
                                        s.bBlock ? &oBlock : nullptr),
                  s.pszExpected);
        ExpectProp(oFeature, "Color", s.pszColorAfter);
        ExpectProp(oFeature, "TrueColor", s.pszTrueColorAfter);
        ExpectProp(oFeature, "Hidden", s.pszHiddenAfter);
    }

    // A hidden mark, the feature's own or its reference's, keeps it hidden.
    {
        ZEKDXFFeature oFeature(poDefn);
        SetProps(oFeature, "L3", {"1", nullptr});
        ZEKDXFFeature oBlock(poDefn);
        SetProps(oBlock, "BLK", {"5", nullptr});
        oBlock.oStyleProps["Hidden"] = "1";
        EXPECT_EQ(oFeature.ResolveColor(poDS.get(), &oBlock), "#ff000000");
        ExpectProp(oFeature, "Hidden", "1");
        EXPECT_EQ(oFeature.ResolveColor(poDS.get()), "#ff000000");
    }
    poDefn->Release();
}

TEST(DXFFeature, CloneKeepsDXFData)
{
    ZEKFeatureDefn *poDefn = NewDefn();
    ZEKDXFFeature oFeature(poDefn);
    oFeature.SetField("Layer", "walls");
    oFeature.SetGeometryDirectly(new ZEKPoint(1, 2));
    oFeature.SetStyleString("PEN(c:#ff0000)");
    oFeature.oOCSNormal = {0, 1, 0};
    oFeature.oStyleProps["Color"] = "3";
    oFeature.bBlockReference = true;
    oFeature.osInsertBlockName = "DOOR";
    oFeature.dfInsertAngle = 30;
    oFeature.oInsertScale = {2, 3, 4};
    oFeature.oInsertOCSPoint = {5, 6, 7};
    oFeature.osAttribTag = "TAG";
    oFeature.poSolidTransform.reset(new DXFAffineMatrix());
    oFeature.poSolidTransform->adfTranslation[0] = 9;

    std::unique_ptr<ZEKDXFFeature> poCopy(oFeature.CloneWithDXFData());
    ASSERT_NE(poCopy, nullptr);
    EXPECT_STREQ(poCopy->GetFieldAsString("Layer"), "walls");
    EXPECT_STREQ(poCopy->GetStyleString(), "PEN(c:#ff0000)");
    ASSERT_NE(poCopy->GetGeometryRef(), nullptr);
    EXPECT_EQ(poCopy->oOCSNormal.dfY, 1.0);
    EXPECT_EQ(poCopy->oStyleProps["Color"], "3");
    EXPECT_TRUE(poCopy->bBlockReference);
    EXPECT_EQ(poCopy->osInsertBlockName, "DOOR");
    EXPECT_EQ(poCopy->dfInsertAngle, 30.0);
    EXPECT_EQ(poCopy->oInsertScale.dfZ, 4.0);
    EXPECT_EQ(poCopy->oInsertOCSPoint.dfX, 5.0);
    EXPECT_EQ(poCopy->osAttribTag, "TAG");
    ASSERT_NE(poCopy->poSolidTransform, nullptr);
    EXPECT_NE(poCopy->poSolidTransform.get(), oFeature.poSolidTransform.get());
    oFeature.poSolidTransform->adfTranslation[0] = -1;
    EXPECT_EQ(poCopy->poSolidTransform->adfTranslation[0], 9.0);
    poDefn->Release();
}

TEST(DXFFeature, ApplyOCS)
{
    ZEKFeatureDefn *poDefn = NewDefn();
    const struct
    {
        DXFTriple oNormal;
        double dfY; // y of the line's points
        bool b3D;
        double dfX1, dfY1, dfZ1; // world coordinates of (2, y)
    } asCases[] = {
        {{0, 0, 1}, 1, false, 2, 1, 0},
        {{0, 0, -1}, 1, false, -2, 1, 0},
        {{1, 0, 0}, 1, true, 0, 2, 1},
        {{1, 0, 0}, 0, false, 0, 2, 0},
    };
    for (const auto &s : asCases)
    {
        ZEKDXFFeature oFeature(poDefn);
        oFeature.oOCSNormal = s.oNormal;
        ZEKLineString oLS;
        oLS.addPoint(0, s.dfY);
        oLS.addPoint(2, s.dfY);
        oFeature.ApplyOCS(&oLS);
        EXPECT_EQ(oLS.Is3D() != 0, s.b3D);
        EXPECT_NEAR(oLS.getX(1), s.dfX1, 1e-15);
        EXPECT_NEAR(oLS.getY(1), s.dfY1, 1e-15);
        EXPECT_NEAR(oLS.getZ(1), s.dfZ1, 1e-15);
        // The feature's own normal is left as it was.
        EXPECT_EQ(oFeature.oOCSNormal.dfZ, s.oNormal.dfZ);
    }

    // A solid's transformation gets the rotation left-multiplied: with
    // normal (1, 0, 0) the axes are (0, 1, 0), (0, 0, 1), (1, 0, 0).
    ZEKDXFFeature oFeature(poDefn);
    oFeature.oOCSNormal = {2, 0, 0};
    DXFAffineMatrix oMatrix;
    oMatrix.adfTranslation[0] = 1;
    oMatrix.adfTranslation[1] = 2;
    oMatrix.adfTranslation[2] = 3;
    oFeature.ApplyOCS(&oMatrix);
    const double adfExpectedColumns[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(oMatrix.adfMatrix[i][j], adfExpectedColumns[i][j],
                        1e-15);
    EXPECT_NEAR(oMatrix.adfTranslation[0], 3, 1e-15);
    EXPECT_NEAR(oMatrix.adfTranslation[1], 1, 1e-15);
    EXPECT_NEAR(oMatrix.adfTranslation[2], 2, 1e-15);
    oFeature.ApplyOCS(static_cast<ZEKGeometry *>(nullptr));
    oFeature.ApplyOCS(static_cast<DXFAffineMatrix *>(nullptr));
    poDefn->Release();
}
