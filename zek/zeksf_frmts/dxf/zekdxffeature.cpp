/*
 * zekdxffeature.cpp: the feature of the DXF reader, which carries what the
 * entity readers need to finish it later: its object coordinate system,
 * its style properties, block insertion data and a solid's transformation.
 */
#include "zek_dxf.h"

#include <cstdint>
#include <cstdlib>

namespace
{

/* Integer value of a property text as the 32 bits the file stored (a
 * colour method can exceed the signed range). */
uint32_t DXFPropertyAsUInt32(const char *pszValue)
{
    if (pszValue == nullptr)
        return 0;
    return static_cast<uint32_t>(strtoll(pszValue, nullptr, 10));
}

int DXFPropertyAsInt(const char *pszValue)
{
    return static_cast<int>(DXFPropertyAsUInt32(pszValue));
}

const char *DXFFindStyleProp(const std::map<QOXString, QOXString> &oProps,
                             const char *pszName)
{
    auto oIter = oProps.find(pszName);
    return oIter == oProps.end() ? nullptr : oIter->second.c_str();
}

}  // namespace

ZEKDXFFeature::ZEKDXFFeature(ZEKFeatureDefn *poDefn) : ZEKFeature(poDefn)
{
}

ZEKDXFFeature::~ZEKDXFFeature() = default;

ZEKDXFFeature *ZEKDXFFeature::CloneWithDXFData()
{
    auto poNew = new ZEKDXFFeature(GetDefnRef());
    if (!CopySelfTo(poNew))
    {
        delete poNew;
        return nullptr;
    }
    poNew->oOCSNormal = oOCSNormal;
    poNew->oStyleProps = oStyleProps;
    poNew->bBlockReference = bBlockReference;
    poNew->osInsertBlockName = osInsertBlockName;
    poNew->dfInsertAngle = dfInsertAngle;
    poNew->oInsertScale = oInsertScale;
    poNew->oInsertOCSPoint = oInsertOCSPoint;
    if (poSolidTransform)
        poNew->poSolidTransform.reset(new DXFAffineMatrix(*poSolidTransform));
    poNew->osAttribTag = osAttribTag;
    return poNew;
}

void ZEKDXFFeature::ApplyOCS(ZEKGeometry *poGeometry) const
{
    if (poGeometry == nullptr)
        return;
    double adfN[3] = {oOCSNormal.dfX, oOCSNormal.dfY, oOCSNormal.dfZ};
    ZEKDXFOCSTransformer oTransformer(adfN);

    const bool bWas3D = poGeometry->Is3D() != 0;
    if (!bWas3D)
        poGeometry->set3D(TRUE);
    poGeometry->transform(&oTransformer);
    if (!bWas3D)
    {
        ZEKEnvelope3D sEnvelope;
        poGeometry->getEnvelope(&sEnvelope);
        if (sEnvelope.MinZ == 0.0 && sEnvelope.MaxZ == 0.0)
            poGeometry->flattenTo2D();
    }
}

void ZEKDXFFeature::ApplyOCS(DXFAffineMatrix *poMatrix) const
{
    if (poMatrix == nullptr)
        return;
    double adfN[3] = {oOCSNormal.dfX, oOCSNormal.dfY, oOCSNormal.dfZ};
    ZEKDXFOCSTransformer oTransformer(adfN);
    oTransformer.ApplyToAffineMatrix(poMatrix);
}

QOXString ZEKDXFFeature::ResolveColor(ZEKDXFDataSource *poDS,
                                      ZEKDXFFeature *poBlockFeature)
{
    const QOXString osLayer = GetFieldAsString("Layer");

    int nHiddenLevel = 0;
    if (oStyleProps.count("Hidden") > 0 ||
        (poBlockFeature != nullptr &&
         poBlockFeature->oStyleProps.count("Hidden") > 0))
    {
        nHiddenLevel = 2;
    }
    else
    {
        nHiddenLevel =
            DXFPropertyAsInt(poDS->GetLayerProperty(osLayer.c_str(), "Hidden"));
        if (nHiddenLevel == 0 && poBlockFeature != nullptr)
        {
            const QOXString osBlockLayer =
                poBlockFeature->GetFieldAsString("Layer");
            if (DXFPropertyAsInt(poDS->GetLayerProperty(
                    osBlockLayer.c_str(), "Hidden")) == 2)
                nHiddenLevel = 2;
        }
    }
    if (nHiddenLevel == 2)
        oStyleProps["Hidden"] = "1";

    enum class Step
    {
        ByBlock,
        ByLayer,
        Index,
        TrueColor
    };
    Step eStep = Step::Index;
    int nColor = 256;
    uint32_t nTrueColor = 0;

    if (const char *pszTrueColor = DXFFindStyleProp(oStyleProps, "TrueColor"))
    {
        nTrueColor = DXFPropertyAsUInt32(pszTrueColor);
        eStep = Step::TrueColor;
    }
    else
    {
        uint32_t nValue = 256;
        if (const char *pszColor = DXFFindStyleProp(oStyleProps, "Color"))
            nValue = DXFPropertyAsUInt32(pszColor);

        // The top byte of a colour number can name the colour method.
        const uint32_t nMethod = nValue >> 24;
        if (nMethod == 0xC0)
        {
            eStep = Step::ByLayer;
        }
        else if (nMethod == 0xC1)
        {
            eStep = Step::ByBlock;
        }
        else if (nMethod == 0xC2)
        {
            nTrueColor = nValue & 0xFFFFFF;
            eStep = Step::TrueColor;
        }
        else
        {
            if (nMethod == 0xC3)
                nValue &= 0xFF;
            nColor = static_cast<int>(nValue);
            if (nColor == 0)
                eStep = Step::ByBlock;
            else if (nColor == 256)
                eStep = Step::ByLayer;
        }
    }

    if (eStep == Step::ByBlock)
    {
        if (poBlockFeature == nullptr)
        {
            nColor = 7;
            eStep = Step::Index;
        }
        else if (const char *pszTrueColor = DXFFindStyleProp(
                     poBlockFeature->oStyleProps, "TrueColor"))
        {
            nTrueColor = DXFPropertyAsUInt32(pszTrueColor);
            oStyleProps["TrueColor"] = pszTrueColor;
            eStep = Step::TrueColor;
        }
        else if (const char *pszColor =
                     DXFFindStyleProp(poBlockFeature->oStyleProps, "Color"))
        {
            nColor = DXFPropertyAsInt(pszColor);
            oStyleProps["Color"] = pszColor;
            eStep = nColor == 256 ? Step::ByLayer : Step::Index;
        }
        else
        {
            eStep = Step::ByLayer;
        }
    }

    if (eStep == Step::ByLayer)
    {
        const QOXString osLookupLayer =
            poBlockFeature ? QOXString(poBlockFeature->GetFieldAsString("Layer"))
                           : osLayer;
        const char *pszTrueColor =
            poDS->GetLayerProperty(osLookupLayer.c_str(), "TrueColor");
        if (pszTrueColor != nullptr && pszTrueColor[0] != '\0')
        {
            nTrueColor = DXFPropertyAsUInt32(pszTrueColor);
            if (poBlockFeature)
                oStyleProps["TrueColor"] = pszTrueColor;
            eStep = Step::TrueColor;
        }
        else
        {
            const char *pszColor =
                poDS->GetLayerProperty(osLookupLayer.c_str(), "Color");
            nColor = DXFPropertyAsInt(pszColor);
            if (poBlockFeature)
                oStyleProps["Color"] = pszColor ? pszColor : "";
            eStep = Step::Index;
        }
    }

    QOXString osResult;
    if (eStep == Step::TrueColor)
    {
        osResult.Printf("#%06x", nTrueColor);
    }
    else
    {
        if (nColor < 1 || nColor > 255)
            nColor = 7;
        const unsigned char *pabyTable = DXFGetACIColorTable();
        osResult.Printf("#%02x%02x%02x", pabyTable[nColor * 3],
                        pabyTable[nColor * 3 + 1], pabyTable[nColor * 3 + 2]);
    }
    if (nHiddenLevel != 0)
        osResult += "00";
    return osResult;
}
