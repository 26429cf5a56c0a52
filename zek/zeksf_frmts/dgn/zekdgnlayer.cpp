/*
 * zekdgnlayer.cpp: the DGN layer "elements": elements translated into
 * features with style strings, and features written back as elements.
 */
#include "zek_dgn.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_featurestyle.h"
#include "zek_geometry.h"
#include "zek_p.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

/* Font ids as read; the writing side knows slightly different ids for some
 * names. */
const struct
{
    int nId;
    const char *pszName;
} asDGNReadFonts[] = {
    {0, "STANDARD"},         {1, "WORKING"},
    {2, "FANCY"},            {3, "ENGINEERING"},
    {4, "NEWZERO"},          {5, "STENCEL"},
    {6, "USTN_FANCY"},       {7, "COMPRESSED"},
    {8, "STENCEQ"},          {10, "hand"},
    {11, "ARCH"},            {12, "ARCHB"},
    {15, "IGES1001"},        {16, "IGES1002"},
    {17, "IGES1003"},        {18, "CENTB"},
    {19, "MICROS"},          {22, "ISOFRACTIONS"},
    {23, "ITALICS"},         {24, "ISO30"},
    {26, "GREEK"},           {27, "ISOREC"},
    {28, "Isoeq"},           {30, "ISO_FONTLEFT"},
    {31, "ISO_FONTRIGHT"},   {32, "INTL_ENGINEERING"},
    {33, "INTL_WORKING"},    {34, "ISOITEQ"},
    {36, "USTN FONT 26"},    {41, "ARCHITECTURAL"},
    {42, "BLOCK_OUTLINE"},   {43, "LOW_RES_FILLED"},
    {50, "UPPERCASE"},       {60, "FONT060"},
    {61, "din"},             {62, "dinit"},
    {63, "helvl"},           {64, "HELVLIT"},
    {65, "helv"},            {66, "HELVIT"},
    {67, "cent"},            {68, "CENTIT"},
    {69, "SCRIPT"},          {76, "MICROQ"},
    {77, "dotfont"},         {78, "DOTIT"},
    {92, "FONT092"},         {94, "FONT094"},
    {100, "ANSI_SYMBOLS"},   {101, "FEATURE_CONTROL_SYSMBOLS"},
    {102, "SYMB_FAST"},      {105, "INTL_ISO"},
    {106, "INTL_ISO_EQUAL"}, {107, "INTL_ISO_ITALIC"},
    {108, "INTL_ISO_ITALIC_EQUAL"}};

const char *const apszDGNWriteFonts[] = {
    "STANDARD=0",
    "WORKING=1",
    "FANCY=2",
    "ENGINEERING=3",
    "NEWZERO=4",
    "STENCEL=5",
    "USTN_FANCY=7",
    "COMPRESSED=8",
    "STENCEQ=9",
    "hand=10",
    "ARCH=11",
    "ARCHB=12",
    "IGES1001=15",
    "IGES1002=16",
    "IGES1003=17",
    "CENTB=18",
    "MICROS=19",
    "ISOFRACTIONS=22",
    "ITALICS=23",
    "ISO30=24",
    "GREEK=25",
    "ISOREC=26",
    "Isoeq=27",
    "ISO_FONTLEFT=30",
    "ISO_FONTRIGHT=31",
    "INTL_ENGINEERING=32",
    "INTL_WORKING=33",
    "ISOITEQ=34",
    "USTN FONT 26=36",
    "ARCHITECTURAL=41",
    "BLOCK_OUTLINE=42",
    "LOW_RES_FILLED=43",
    "UPPERCASE=50",
    "FONT060=60",
    "din=61",
    "dinit=62",
    "helvl=63",
    "HELVLIT=64",
    "helv=65",
    "HELVIT=66",
    "cent=67",
    "CENTIT=68",
    "SCRIPT=69",
    "MICROQ=76",
    "dotfont=77",
    "DOTIT=78",
    "FONT092=92",
    "FONT094=94",
    "ANSI_SYMBOLS=100",
    "FEATURE_CONTROL_SYSMBOLS=101",
    "SYMB_FAST=102",
    "INTL_ISO=105",
    "INTL_ISO_EQUAL=106",
    "INTL_ISO_ITALIC=107",
    "INTL_ISO_ITALIC_EQUAL=108",
    nullptr};

const char *DGNFontNameForId(int nId)
{
    for (const auto &sFont : asDGNReadFonts)
        if (sFont.nId == nId)
            return sFont.pszName;
    return nullptr;
}

std::string DGNFormat(const char *pszFormat, ...) QOX_PRINT_FUNC_FORMAT(1, 2);
std::string DGNFormat(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    QOXString osText;
    osText.vPrintf(pszFormat, args);
    va_end(args);
    return osText;
}

int DGNClamp(int nValue, int nMin, int nMax)
{
    return std::max(nMin, std::min(nMax, nValue));
}

/* The colour text of an index, empty when the index has no colour. */
std::string DGNColorText(DGNFile hDGN, int nColor)
{
    int nRed = 0;
    int nGreen = 0;
    int nBlue = 0;
    if (!DGNLookupColor(hDGN, nColor, &nRed, &nGreen, &nBlue))
        return std::string();
    return DGNFormat("c:#%02x%02x%02x", nRed, nGreen, nBlue);
}

ZEKLineString *DGNLineFromPoints(const DGNCoord *pasPoints, int nPoints)
{
    auto *poLine = new ZEKLineString();
    poLine->setNumPoints(nPoints);
    for (int i = 0; i < nPoints; i++)
        poLine->setPoint(i, pasPoints[i].x, pasPoints[i].y, pasPoints[i].z);
    return poLine;
}

}  // namespace

/************************************************************************/
/*                            ZEKDGNLayer()                             */
/************************************************************************/

ZEKDGNLayer::ZEKDGNLayer(const char *pszName, DGNFile hDGN, bool bUpdate)
    : m_hDGN(hDGN), m_bUpdate(bUpdate)
{
    const char *pszLinkFormat =
        QOXGetConfigOption("DGN_LINK_FORMAT", "FIRST");
    ZEKFieldType eLinkFieldType = ZFTInteger;
    if (EQUAL(pszLinkFormat, "FIRST"))
        eLinkFieldType = ZFTInteger;
    else if (EQUAL(pszLinkFormat, "LIST"))
        eLinkFieldType = ZFTIntegerList;
    else if (EQUAL(pszLinkFormat, "STRING"))
        eLinkFieldType = ZFTString;
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "DGN_LINK_FORMAT=%s, but only FIRST, LIST or STRING "
                 "supported.",
                 pszLinkFormat);
        pszLinkFormat = "FIRST";
    }
    m_osLinkFormat = pszLinkFormat;
    for (auto &ch : m_osLinkFormat)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));

    m_poFeatureDefn = new ZEKFeatureDefn(pszName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();
    m_poFeatureDefn->SetGeomType(wkbUnknown);

    const struct
    {
        const char *pszName;
        ZEKFieldType eType;
        int nWidth;
    } asFields[] = {{"Type", ZFTInteger, 2},
                    {"Level", ZFTInteger, 2},
                    {"GraphicGroup", ZFTInteger, 4},
                    {"ColorIndex", ZFTInteger, 3},
                    {"Weight", ZFTInteger, 2},
                    {"Style", ZFTInteger, 1},
                    {"EntityNum", eLinkFieldType, 0},
                    {"MSLink", eLinkFieldType, 0},
                    {"Text", ZFTString, 0},
                    {"ULink", ZFTString, 0}};
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oField.SetWidth(sField.nWidth);
        if (EQUAL(sField.pszName, "ULink"))
            oField.SetSubType(ZFSTJSON);
        m_poFeatureDefn->AddFieldDefn(&oField);
    }
}

ZEKDGNLayer::~ZEKDGNLayer()
{
    if (m_nFeaturesBuilt > 0)
        QOXDebug("Mem", "%d features read on layer '%s'.", m_nFeaturesBuilt,
                 m_poFeatureDefn->GetName());
    m_poFeatureDefn->Release();
}

/************************************************************************/
/*                              Reading                                 */
/************************************************************************/

void ZEKDGNLayer::SetSpatialFilter(ZEKGeometry *poGeomIn)
{
    if (!InstallFilter(poGeomIn))
        return;
    if (m_poSpatialFilter != nullptr)
        DGNSetSpatialFilter(m_hDGN, m_sFilterExtent.MinX, m_sFilterExtent.MinY,
                            m_sFilterExtent.MaxX, m_sFilterExtent.MaxY);
    else
        DGNSetSpatialFilter(m_hDGN, 0.0, 0.0, 0.0, 0.0);
    ResetReading();
}

void ZEKDGNLayer::ResetReading()
{
    DGNRewind(m_hDGN);
}

ZEKFeature *ZEKDGNLayer::GetFeature(VIntBig nFeatureId)
{
    if (nFeatureId > INT_MAX || nFeatureId < 0 ||
        !DGNGotoElement(m_hDGN, static_cast<int>(nFeatureId)))
        return nullptr;
    DGNCoreRecord *psElement = DGNReadElement(m_hDGN);
    if (psElement == nullptr)
        return nullptr;
    ZEKFeature *poFeature = TranslateElement(psElement, 0);
    DGNFreeElement(m_hDGN, psElement);
    if (poFeature == nullptr)
        return nullptr;
    if (poFeature->GetFID() != nFeatureId)
    {
        delete poFeature;
        return nullptr;
    }
    return poFeature;
}

ZEKFeature *ZEKDGNLayer::GetNextFeature()
{
    DGNGetElementIndex(m_hDGN, nullptr);

    DGNCoreRecord *psElement = nullptr;
    while ((psElement = DGNReadElement(m_hDGN)) != nullptr)
    {
        if (psElement->deleted)
        {
            DGNFreeElement(m_hDGN, psElement);
            continue;
        }
        ZEKFeature *poFeature = TranslateElement(psElement, 0);
        DGNFreeElement(m_hDGN, psElement);
        if (poFeature == nullptr)
            continue;
        if (poFeature->GetGeometryRef() == nullptr)
        {
            delete poFeature;
            continue;
        }
        if ((m_poAttrFilter == nullptr ||
             m_poAttrFilter->Evaluate(poFeature)) &&
            FilterGeometry(poFeature->GetGeometryRef()))
            return poFeature;
        delete poFeature;
    }
    return nullptr;
}

VIntBig ZEKDGNLayer::GetFeatureCount(int bForce)
{
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);

    int nElementCount = 0;
    const DGNIndexEntry *pasIndex = DGNGetElementIndex(m_hDGN, &nElementCount);
    int nFeatureCount = 0;
    bool bInComplexShape = false;
    for (int i = 0; i < nElementCount; i++)
    {
        if (pasIndex[i].flags & DGNEIF_DELETED)
            continue;
        switch (pasIndex[i].record_kind)
        {
            case DGNRK_MULTIPOINT:
            case DGNRK_ARC:
            case DGNRK_TEXT:
                if ((pasIndex[i].flags & DGNEIF_COMPLEX) && bInComplexShape)
                    break;
                nFeatureCount++;
                bInComplexShape = false;
                break;
            case DGNRK_COMPLEX_HEADER:
                nFeatureCount++;
                bInComplexShape = true;
                break;
            default:
                break;
        }
    }
    return nFeatureCount;
}

ZEKErrorCode ZEKDGNLayer::GetExtent(ZEKEnvelope *psExtent, int /* bForce */)
{
    double adfExtents[6] = {0, 0, 0, 0, 0, 0};
    if (!DGNGetExtents(m_hDGN, adfExtents))
        return ZEKERR_FAILURE;
    psExtent->MinX = adfExtents[0];
    psExtent->MinY = adfExtents[1];
    psExtent->MaxX = adfExtents[3];
    psExtent->MaxY = adfExtents[4];
    return ZEKERR_NONE;
}

int ZEKDGNLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "RandomRead"))
        return TRUE;
    if (EQUAL(pszCap, "SequentialWrite"))
        return m_bUpdate;
    if (EQUAL(pszCap, "RandomWrite"))
        return FALSE;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr;
    if (EQUAL(pszCap, "FastSpatialFilter"))
        return FALSE;
    if (EQUAL(pszCap, "FastGetExtent"))
        return TRUE;
    return FALSE;
}

/************************************************************************/
/*                         Translating elements                         */
/************************************************************************/

std::string ZEKDGNLayer::BuildPenText(DGNCoreRecord *psElement)
{
    std::string osPen = "PEN(";
    switch (psElement->style)
    {
        case 7:
            osPen += "p:\"10px 5px 4px 5px\"";
            break;
        case 1:
            osPen += "id:\"zek-pen-5\"";
            break;
        case 2:
            osPen += "id:\"zek-pen-2\"";
            break;
        case 3:
            osPen += "id:\"zek-pen-4\"";
            break;
        case 4:
            osPen += "id:\"zek-pen-6\"";
            break;
        case 5:
            osPen += "id:\"zek-pen-3\"";
            break;
        case 6:
            osPen += "id:\"zek-pen-7\"";
            break;
        default:
            osPen += "id:\"zek-pen-0\"";
            break;
    }
    const std::string osColor = DGNColorText(m_hDGN, psElement->color);
    if (!osColor.empty())
        osPen += "," + osColor;
    if (psElement->weight > 1)
        osPen += DGNFormat(",w:%dpx", psElement->weight);
    osPen += ")";
    return osPen;
}

void ZEKDGNLayer::ApplyFillBrush(DGNCoreRecord *psElement,
                                 ZEKFeature *poFeature,
                                 const std::string &osPen)
{
    int nFillColor = 0;
    int nRed = 0;
    int nGreen = 0;
    int nBlue = 0;
    if (DGNGetShapeFillInfo(m_hDGN, psElement, &nFillColor) &&
        DGNLookupColor(m_hDGN, nFillColor, &nRed, &nGreen, &nBlue))
    {
        std::string osStyle = DGNFormat(
            "BRUSH(fc:#%02x%02x%02x,id:\"zek-brush-0\")", nRed, nGreen, nBlue);
        if (nFillColor != psElement->color)
            osStyle += ";" + osPen;
        poFeature->SetStyleString(osStyle.c_str());
    }
    else
        poFeature->SetStyleString(osPen.c_str());
}

ZEKFeature *ZEKDGNLayer::TranslateElement(DGNCoreRecord *psElement,
                                          int nRecLevel)
{
    auto poFeature = std::make_unique<ZEKFeature>(m_poFeatureDefn);
    poFeature->SetFID(psElement->element_id);
    poFeature->SetField("Type", psElement->type);
    poFeature->SetField("Level", psElement->level);
    poFeature->SetField("GraphicGroup", psElement->graphic_group);
    poFeature->SetField("ColorIndex", psElement->color);
    poFeature->SetField("Weight", psElement->weight);
    poFeature->SetField("Style", psElement->style);
    m_nFeaturesBuilt++;

    /* Linkages. */
    {
        std::vector<int> anEntityNum;
        std::vector<int> anMSLink;
        QOXJSONObject oULink;
        bool bVisited = false;
        for (int iLink = 0; anEntityNum.size() < 100; iLink++)
        {
            int nLinkType = 0;
            int nEntityNum = 0;
            int nMSLink = 0;
            int nLinkSize = 0;
            unsigned char *pabyData =
                DGNGetLinkage(m_hDGN, psElement, iLink, &nLinkType,
                              &nEntityNum, &nMSLink, &nLinkSize);
            if (pabyData == nullptr)
                break;
            bVisited = true;

            const std::string osKey = std::to_string(nLinkType);
            QOXJSONArray oArray = oULink.GetArray(osKey);
            if (!oArray.IsValid())
            {
                oArray = QOXJSONArray();
                oULink.Add(osKey, oArray);
            }
            QOXJSONObject oLink;
            oLink.Add("size", nLinkSize);

            auto AddRaw = [&oLink, pabyData, nLinkSize]()
            {
                QOXJSONArray oRaw;
                for (int i = 0; i + 1 < nLinkSize; i += 2)
                    oRaw.Add(DGNFormat("0x%02x%02x", pabyData[i + 1],
                                       pabyData[i]));
                oLink.Add("raw", oRaw);
            };
            switch (nLinkType)
            {
                case 6549:
                    oLink.Add("domain", DGNFormat("0x%02x", pabyData[5]));
                    oLink.Add("subdomain", DGNFormat("0x%02x", pabyData[4]));
                    oLink.Add("family", DGNFormat("0x%02x", pabyData[7]));
                    oLink.Add("object", DGNFormat("0x%02x", pabyData[6]));
                    oLink.Add("key",
                              DGNFormat("%02x%02x%02x%02x", pabyData[5],
                                        pabyData[4], pabyData[7],
                                        pabyData[6]));
                    oLink.Add("type", "IPCC/Portugal");
                    break;
                case DGNLT_ORACLE:
                    AddRaw();
                    oLink.Add("type", "Oracle");
                    break;
                case DGNLT_ASSOC_ID:
                    AddRaw();
                    oLink.Add("type", "ODBC");
                    break;
                default:
                    AddRaw();
                    oLink.Add("type", "unknown");
                    break;
            }
            oArray.Add(oLink);

            if (nEntityNum != 0 || nMSLink != 0)
            {
                anEntityNum.push_back(nEntityNum);
                anMSLink.push_back(nMSLink);
            }
        }
        if (bVisited)
            poFeature->SetField("ULink", oULink.ToString().c_str());

        if (!anEntityNum.empty())
        {
            if (m_osLinkFormat == "FIRST")
            {
                poFeature->SetField("EntityNum", anEntityNum[0]);
                poFeature->SetField("MSLink", anMSLink[0]);
            }
            else if (m_osLinkFormat == "LIST")
            {
                poFeature->SetField("EntityNum",
                                    static_cast<int>(anEntityNum.size()),
                                    anEntityNum.data());
                poFeature->SetField("MSLink", static_cast<int>(anMSLink.size()),
                                    anMSLink.data());
            }
            else
            {
                auto Join = [](const std::vector<int> &anValues)
                {
                    std::string osText;
                    for (size_t i = 0; i < anValues.size(); i++)
                    {
                        const std::string osItem =
                            (i ? "," : "") + std::to_string(anValues[i]);
                        if (osText.size() + osItem.size() > 899)
                            break;
                        osText += osItem;
                    }
                    return osText;
                };
                poFeature->SetField("EntityNum", Join(anEntityNum).c_str());
                poFeature->SetField("MSLink", Join(anMSLink).c_str());
            }
        }
    }

    const std::string osPen = BuildPenText(psElement);

    switch (psElement->record_kind)
    {
        case DGNRK_MULTIPOINT:
        {
            auto *psEMP = reinterpret_cast<DGNPointsRecord *>(psElement);
            if (psElement->type == DGNT_SHAPE)
            {
                auto *poRing = new ZEKLinearRing();
                poRing->setNumPoints(psEMP->vertex_count);
                for (int i = 0; i < psEMP->vertex_count; i++)
                    poRing->setPoint(i, psEMP->vertices[i].x,
                                     psEMP->vertices[i].y,
                                     psEMP->vertices[i].z);
                auto *poPoly = new ZEKPolygon();
                poPoly->addRingDirectly(poRing);
                poFeature->SetGeometryDirectly(poPoly);
                ApplyFillBrush(psElement, poFeature.get(), osPen);
            }
            else if (psElement->type == DGNT_CURVE)
            {
                const int nPoints = psEMP->vertex_count * 5;
                std::vector<DGNCoord> asPoints(std::max(nPoints, 1));
                if (DGNStrokeCurve(m_hDGN, psEMP, nPoints, asPoints.data()))
                    poFeature->SetGeometryDirectly(
                        DGNLineFromPoints(asPoints.data(), nPoints));
                else if (psEMP->vertex_count > 0)
                    /* Too few vertices for the curve: the polyline through
                     * them. */
                    poFeature->SetGeometryDirectly(DGNLineFromPoints(
                        psEMP->vertices, psEMP->vertex_count));
                poFeature->SetStyleString(osPen.c_str());
            }
            else
            {
                if (psEMP->vertex_count > 0)
                    poFeature->SetGeometryDirectly(DGNLineFromPoints(
                        psEMP->vertices, psEMP->vertex_count));
                poFeature->SetStyleString(osPen.c_str());
            }
            break;
        }

        case DGNRK_ARC:
        {
            auto *psArc = reinterpret_cast<DGNArcRecord *>(psElement);
            int nPoints = static_cast<int>(
                std::max(std::fabs(psArc->sweep_angle) / 5.0, 1.0) + 1);
            nPoints = std::min(std::max(nPoints, 2), 90);
            std::vector<DGNCoord> asPoints(nPoints);
            if (DGNStrokeArc(m_hDGN, psArc, nPoints, asPoints.data()))
                poFeature->SetGeometryDirectly(
                    DGNLineFromPoints(asPoints.data(), nPoints));
            poFeature->SetStyleString(osPen.c_str());
            break;
        }

        case DGNRK_TEXT:
        {
            auto *psText = reinterpret_cast<DGNTextRecord *>(psElement);
            poFeature->SetGeometryDirectly(new ZEKPoint(
                psText->origin.x, psText->origin.y, psText->origin.z));

            std::string osLabel = "LABEL(t:\"";
            osLabel += psText->string;
            osLabel += "\"";
            const std::string osColor = DGNColorText(m_hDGN, psElement->color);
            if (!osColor.empty())
                osLabel += "," + osColor;
            const double dfHeight = psText->height_mult;
            if (std::fabs(dfHeight) >= 6.0)
                osLabel += DGNFormat(",s:%dg", static_cast<int>(dfHeight));
            else if (std::fabs(dfHeight) > 0.1)
                osLabel += DGNFormat(",s:%.3fg", dfHeight);
            else
                osLabel += DGNFormat(",s:%.12fg", dfHeight);
            const char *pszFont = DGNFontNameForId(psText->font_id);
            if (pszFont != nullptr)
                osLabel += DGNFormat(",f:%s", pszFont);
            else
                osLabel += DGNFormat(",f:MstnFont%d", psText->font_id);
            if (psText->rotation != 0.0)
                osLabel += DGNFormat(",a:%d",
                                     static_cast<int>(psText->rotation + 0.5));
            osLabel += ")";
            poFeature->SetStyleString(osLabel.c_str());
            poFeature->SetField("Text", psText->string);
            break;
        }

        case DGNRK_COMPLEX_HEADER:
        {
            auto *psHdr = reinterpret_cast<DGNComplexHeaderRecord *>(psElement);
            ZEKMultiLineString oChain;
            if (nRecLevel < 20)
            {
                for (int iComp = 0; iComp < psHdr->numelems; iComp++)
                {
                    DGNCoreRecord *psChild = DGNReadElement(m_hDGN);
                    if (psChild == nullptr)
                        break;
                    ZEKFeature *poChild =
                        TranslateElement(psChild, nRecLevel + 1);
                    DGNFreeElement(m_hDGN, psChild);
                    if (poChild == nullptr)
                        continue;
                    ZEKGeometry *poChildGeom = poChild->GetGeometryRef();
                    if (poChildGeom != nullptr &&
                        ZEK_GT_Flatten(poChildGeom->getGeometryType()) ==
                            wkbLineString)
                        oChain.addGeometry(poChildGeom);
                    delete poChild;
                }
            }

            if (psElement->type == DGNT_COMPLEX_SHAPE_HEADER)
            {
                ZEKGeometryH hPoly = ZEKBuildPolygonFromEdges(
                    ZEKGeometry::ToHandle(&oChain), TRUE, TRUE, 100000,
                    nullptr);
                if (hPoly != nullptr)
                    poFeature->SetGeometryDirectly(
                        ZEKGeometry::FromHandle(hPoly));
            }
            else if (!oChain.IsEmpty())
                poFeature->SetGeometryDirectly(oChain.clone());

            ApplyFillBrush(psElement, poFeature.get(), osPen);
            break;
        }

        default:
            break;
    }

    ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom != nullptr)
        poGeom->setCoordinateDimension(DGNGetDimension(m_hDGN));
    return poFeature.release();
}

/************************************************************************/
/*                          Writing features                            */
/************************************************************************/

bool ZEKDGNLayer::SplitLineString(ZEKSimpleCurve *poLS, int nElemType,
                                  std::vector<DGNCoreRecord *> &apsGroup)
{
    const int nMaxPoints = 38;
    const int nPoints = poLS->getNumPoints();
    if (nPoints < 2)
    {
        // No element can be built; the library says so.
        DGNCreateComplexHeaderFromGroup(m_hDGN, DGNT_COMPLEX_CHAIN_HEADER, 0,
                                        nullptr);
        return false;
    }

    auto PointsOf = [poLS](int iStart, int nCount)
    {
        std::vector<DGNCoord> asPoints(nCount);
        for (int i = 0; i < nCount; i++)
        {
            asPoints[i].x = poLS->getX(iStart + i);
            asPoints[i].y = poLS->getY(iStart + i);
            asPoints[i].z = poLS->getZ(iStart + i);
        }
        return asPoints;
    };

    if (nPoints <= nMaxPoints)
    {
        const std::vector<DGNCoord> asPoints = PointsOf(0, nPoints);
        DGNCoreRecord *psElem = DGNCreateMultiPointElem(
            m_hDGN, nElemType, nPoints, asPoints.data());
        if (psElem == nullptr)
            return false;
        apsGroup.push_back(psElem);
        return true;
    }

    std::vector<DGNCoreRecord *> apsMembers;
    for (int iStart = 0; iStart < nPoints - 1; iStart += nMaxPoints - 1)
    {
        const int nCount = std::min(nMaxPoints, nPoints - iStart);
        const std::vector<DGNCoord> asPoints = PointsOf(iStart, nCount);
        DGNCoreRecord *psElem = DGNCreateMultiPointElem(
            m_hDGN, DGNT_LINE_STRING, nCount, asPoints.data());
        if (psElem == nullptr)
        {
            for (auto *ps : apsMembers)
                DGNFreeElement(m_hDGN, ps);
            return false;
        }
        apsMembers.push_back(psElem);
    }
    DGNCoreRecord *psHeader = DGNCreateComplexHeaderFromGroup(
        m_hDGN,
        nElemType == DGNT_SHAPE ? DGNT_COMPLEX_SHAPE_HEADER
                                : DGNT_COMPLEX_CHAIN_HEADER,
        static_cast<int>(apsMembers.size()), apsMembers.data());
    if (psHeader == nullptr)
    {
        for (auto *ps : apsMembers)
            DGNFreeElement(m_hDGN, ps);
        return false;
    }
    apsGroup.push_back(psHeader);
    apsGroup.insert(apsGroup.end(), apsMembers.begin(), apsMembers.end());
    return true;
}

DGNCoreRecord *ZEKDGNLayer::BuildTextElement(ZEKFeature *poFeature,
                                             ZEKPoint *poPoint)
{
    std::string osText = poFeature->GetFieldAsString("Text");
    double dfCharHeight = 100.0;
    double dfRotation = 0.0;
    int nFontID = 1;

    ZEKStyleMgr oMgr;
    oMgr.InitFromFeature(poFeature);
    std::unique_ptr<ZEKStyleTool> poTool;
    if (oMgr.GetPartCount() > 0)
        poTool.reset(oMgr.GetPart(0));
    if (poTool != nullptr && poTool->GetType() == ZEKSTCLabel)
    {
        auto *poLabel = static_cast<ZEKStyleLabel *>(poTool.get());
        int bDefault = TRUE;
        const char *pszText = poLabel->TextString(bDefault);
        if (!bDefault && pszText != nullptr)
            osText = pszText;
        const double dfAngle = poLabel->Angle(bDefault);
        if (!bDefault)
            dfRotation = dfAngle;
        const double dfSize = poLabel->Size(bDefault);
        if (!bDefault)
        {
            if (poLabel->GetUnit() == ZEKSTUGround)
                dfCharHeight = dfSize;
            else if (poLabel->GetUnit() == ZEKSTUMM)
                dfCharHeight = dfSize / 1000.0;
        }
        const char *pszFontName = poLabel->FontName(bDefault);
        if (!bDefault && pszFontName != nullptr)
        {
            const char *pszFontNumber =
                QSLFetchNameValue(const_cast<char **>(apszDGNWriteFonts),
                                  pszFontName);
            nFontID = pszFontNumber != nullptr ? atoi(pszFontNumber) : 1;
        }
    }

    return DGNCreateTextElem(m_hDGN, osText.c_str(), nFontID, 2, dfCharHeight,
                             dfCharHeight, dfRotation, nullptr,
                             poPoint->getX(), poPoint->getY(),
                             poPoint->getZ());
}

ZEKErrorCode ZEKDGNLayer::WriteGroup(ZEKFeature *poFeature,
                                     std::vector<DGNCoreRecord *> &apsGroup)
{
    DGNCoreRecord *psFirst = apsGroup[0];
    DGNUpdateElemCore(
        m_hDGN, psFirst,
        DGNClamp(poFeature->GetFieldAsInteger("Level"), 0, 63),
        poFeature->GetFieldAsInteger("GraphicGroup"),
        DGNClamp(poFeature->GetFieldAsInteger("ColorIndex"), 0, 255),
        DGNClamp(poFeature->GetFieldAsInteger("Weight"), 0, 31),
        DGNClamp(poFeature->GetFieldAsInteger("Style"), 0, 7));
    DGNAddMSLink(m_hDGN, psFirst, DGNLT_ODBC, 0,
                 std::max(0, poFeature->GetFieldAsInteger("MSLink")));

    bool bOK = true;
    for (auto *psElem : apsGroup)
    {
        if (bOK && !DGNWriteElement(m_hDGN, psElem))
            bOK = false;
    }
    if (bOK)
        poFeature->SetFID(psFirst->element_id);
    for (auto *psElem : apsGroup)
        DGNFreeElement(m_hDGN, psElem);
    apsGroup.clear();
    return bOK ? ZEKERR_NONE : ZEKERR_FAILURE;
}

ZEKErrorCode ZEKDGNLayer::WriteGeometry(ZEKFeature *poFeature,
                                        ZEKGeometry *poGeom)
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    std::vector<DGNCoreRecord *> apsGroup;

    switch (eType)
    {
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
        {
            auto *poGC = poGeom->toGeometryCollection();
            for (int i = 0; i < poGC->getNumGeometries(); i++)
            {
                const ZEKErrorCode eErr =
                    WriteGeometry(poFeature, poGC->getGeometryRef(i));
                if (eErr != ZEKERR_NONE)
                    return eErr;
            }
            return ZEKERR_NONE;
        }

        case wkbPoint:
        {
            auto *poPoint = poGeom->toPoint();
            const char *pszStyle = poFeature->GetStyleString();
            if ((poFeature->GetFieldAsString("Text") != nullptr &&
                 poFeature->GetFieldAsString("Text")[0] != '\0') ||
                (pszStyle != nullptr && strstr(pszStyle, "LABEL") != nullptr))
            {
                DGNCoreRecord *psText = BuildTextElement(poFeature, poPoint);
                if (psText != nullptr)
                    apsGroup.push_back(psText);
            }
            else
            {
                DGNCoord asPoints[2];
                asPoints[0].x = poPoint->getX();
                asPoints[0].y = poPoint->getY();
                asPoints[0].z = poPoint->getZ();
                asPoints[1] = asPoints[0];
                DGNCoreRecord *psLine =
                    DGNCreateMultiPointElem(m_hDGN, DGNT_LINE, 2, asPoints);
                if (psLine != nullptr)
                    apsGroup.push_back(psLine);
            }
            break;
        }

        case wkbLineString:
            SplitLineString(poGeom->toLineString(), DGNT_LINE_STRING,
                            apsGroup);
            break;

        case wkbPolygon:
        {
            auto *poPoly = poGeom->toPolygon();
            ZEKLinearRing *poExterior = poPoly->getExteriorRing();
            if (poExterior == nullptr)
                break;
            SplitLineString(poExterior, DGNT_SHAPE, apsGroup);
            const int nInnerRings = poPoly->getNumInteriorRings();
            if (nInnerRings > 0 && !apsGroup.empty())
            {
                QOXDebug("InnerRings", "there are %d inner rings",
                         nInnerRings);
                bool bOK = true;
                for (int iRing = 0; iRing < nInnerRings && bOK; iRing++)
                {
                    std::vector<DGNCoreRecord *> apsHole;
                    if (!SplitLineString(poPoly->getInteriorRing(iRing),
                                         DGNT_SHAPE, apsHole))
                    {
                        bOK = false;
                        break;
                    }
                    apsHole[0]->properties |= DGNPF_HOLE;
                    DGNUpdateElemCoreExtended(m_hDGN, apsHole[0]);
                    apsGroup.insert(apsGroup.end(), apsHole.begin(),
                                    apsHole.end());
                }
                DGNCoreRecord *psCell = nullptr;
                if (bOK)
                {
                    const DGNCoord sOrigin = {0.0, 0.0, 0.0};
                    psCell = DGNCreateCellHeaderFromGroup(
                        m_hDGN, "", 1, nullptr,
                        static_cast<int>(apsGroup.size()), apsGroup.data(),
                        &sOrigin, 1.0, 1.0, 0.0);
                }
                if (psCell == nullptr)
                {
                    for (auto *ps : apsGroup)
                        DGNFreeElement(m_hDGN, ps);
                    apsGroup.clear();
                    break;
                }
                DGNAddShapeFillInfo(m_hDGN, psCell, 6);
                apsGroup.insert(apsGroup.begin(), psCell);
            }
            break;
        }

        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported geometry type (%s) for DGN.",
                     ZEKGeometryTypeToName(eType));
            return ZEKERR_FAILURE;
    }

    if (apsGroup.empty())
        return ZEKERR_FAILURE;
    return WriteGroup(poFeature, apsGroup);
}

ZEKErrorCode ZEKDGNLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!m_bUpdate)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create feature on read-only DGN file.");
        return ZEKERR_FAILURE;
    }
    if (poFeature->GetGeometryRef() == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Features with empty, geometry collection geometries not\n"
                 "supported in DGN format.");
        return ZEKERR_FAILURE;
    }
    return WriteGeometry(poFeature, poFeature->GetGeometryRef());
}
