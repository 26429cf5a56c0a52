/*
 * mitab_feature_write.cpp: each feature class written into a ".map" file:
 * the choice of object type code, the bounding rectangles, the choice of
 * compressed coordinates and the object header and coordinate data.
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double TAB_PI = 3.14159265358979323846;

/* A failure reported since the counter was taken: a stale failure of
 * earlier work does not fail a write. */
bool FailedSince(uint32_t nCounter)
{
    return QOXGetErrorCounter() != nCounter &&
           QOXGetLastErrorType() == QE_Failure;
}

int RoundHalfAway(double d)
{
    return static_cast<int>(d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5));
}

void ReportGeom(const char *pszMsg)
{
    QOXError(QE_Failure, QOXE_AssertFailed, "%s", pszMsg);
}

int VersionOfCode(int nType)
{
    if (nType <= 45)
        return 300;
    if (nType <= 51)
        return 450;
    if (nType < 58)
        return 650;
    return 800;
}

bool IsFlat(const ZEKGeometry *poGeom, ZEKwkbGeometryType eType)
{
    return poGeom != nullptr &&
           ZEK_GT_Flatten(poGeom->getGeometryType()) == eType;
}

TABMAPCoordBlock *CoordBlockFor(TABMAPFile *poMapFile,
                                TABMAPCoordBlock **ppoCoordBlock)
{
    if (ppoCoordBlock != nullptr && *ppoCoordBlock != nullptr)
        return *ppoCoordBlock;
    return poMapFile->GetCurCoordBlock();
}

/* The polygons of a region geometry, in order. */
std::vector<ZEKPolygon *> RegionPolygons(ZEKGeometry *poGeom)
{
    std::vector<ZEKPolygon *> apo;
    if (IsFlat(poGeom, wkbPolygon))
        apo.push_back(poGeom->toPolygon());
    else if (IsFlat(poGeom, wkbMultiPolygon))
    {
        ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
        for (int i = 0; i < poColl->getNumGeometries(); i++)
            if (IsFlat(poColl->getGeometryRef(i), wkbPolygon))
                apo.push_back(poColl->getGeometryRef(i)->toPolygon());
    }
    return apo;
}

/* Rings and points of a region geometry; false for another geometry. */
bool CountRegion(ZEKGeometry *poGeom, int64_t &nRings, int64_t &nPoints)
{
    nRings = 0;
    nPoints = 0;
    if (!IsFlat(poGeom, wkbPolygon) && !IsFlat(poGeom, wkbMultiPolygon))
        return false;
    for (ZEKPolygon *poPoly : RegionPolygons(poGeom))
    {
        if (poPoly->getExteriorRing() != nullptr)
        {
            nRings++;
            nPoints += poPoly->getExteriorRing()->getNumPoints();
        }
        for (int i = 0; i < poPoly->getNumInteriorRings(); i++)
        {
            nRings++;
            nPoints += poPoly->getInteriorRing(i)->getNumPoints();
        }
    }
    return true;
}

int RegionCode(int64_t nRings, int64_t nPoints)
{
    if (nRings > 32767 || 3 * nRings + nPoints > 1048575)
        return TAB_GEOM_V800_REGION;
    if (nPoints < 32768)
        return TAB_GEOM_REGION;
    return TAB_GEOM_V450_REGION;
}

/* Writes the vertices of a line, converted to integers. */
int WriteLineVertices(TABMAPFile *poMapFile, TABMAPCoordBlock *poCoordBlock,
                      const ZEKSimpleCurve *poLine, bool bCompr)
{
    for (int i = 0; i < poLine->getNumPoints(); i++)
    {
        int32_t nX = 0, nY = 0;
        poMapFile->GroundToInt(poLine->getX(i), poLine->getY(i), nX, nY);
        if (poCoordBlock->WriteIntCoord(nX, nY, bCompr) != 0)
            return -1;
    }
    return 0;
}

void EnvelopeToInt(TABMAPFile *poMapFile, const ZEKGeometry *poGeom,
                   TABMAPCoordSection &sSec)
{
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    poMapFile->GroundToInt(sEnv.MinX, sEnv.MinY, sSec.nXMin, sSec.nYMin);
    poMapFile->GroundToInt(sEnv.MaxX, sEnv.MaxY, sSec.nXMax, sSec.nYMax);
    if (sSec.nXMin > sSec.nXMax)
        std::swap(sSec.nXMin, sSec.nXMax);
    if (sSec.nYMin > sSec.nYMax)
        std::swap(sSec.nYMin, sSec.nYMax);
}

void FillSectionOffsets(std::vector<TABMAPCoordSection> &asSec, int nType)
{
    const int nHdrSize = VersionOfCode(nType) == 300 ? 24 : 28;
    int nVertexOffset = 0;
    for (auto &sSec : asSec)
    {
        sSec.nVertexOffset = nVertexOffset;
        sSec.nDataOffset = static_cast<int>(asSec.size()) * nHdrSize +
                           nVertexOffset * 8;
        nVertexOffset += sSec.numVertices;
    }
}
}  // namespace

/************************************************************************/
/*                      Rectangles and compression                      */
/************************************************************************/

int TABFeature::RefreshMBR(TABMAPFile *poMapFile)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (poGeom == nullptr)
        return -1;
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    SetMBR(sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY);
    if (poMapFile != nullptr)
    {
        poMapFile->GroundToInt(m_dMinX, m_dMinY, m_nMinX, m_nMinY);
        poMapFile->GroundToInt(m_dMaxX, m_dMaxY, m_nMaxX, m_nMaxY);
        if (m_nMinX > m_nMaxX)
            std::swap(m_nMinX, m_nMaxX);
        if (m_nMinY > m_nMaxY)
            std::swap(m_nMinY, m_nMaxY);
    }
    return 0;
}

bool TABFeature::SelectCoordCompression(TABMAPFile *poMapFile)
{
    bool bCompr = false;
    if (RefreshMBR(poMapFile) == 0)
    {
        if (static_cast<int64_t>(m_nMaxX) - m_nMinX <= 65534 &&
            static_cast<int64_t>(m_nMaxY) - m_nMinY <= 65534)
        {
            bCompr = true;
            m_nOriginX = static_cast<int32_t>(
                (static_cast<int64_t>(m_nMinX) + m_nMaxX) / 2);
            m_nOriginY = static_cast<int32_t>(
                (static_cast<int64_t>(m_nMinY) + m_nMaxY) / 2);
        }
    }
    if (bCompr && m_nObjType % 3 == 2)
        m_nObjType--;
    else if (!bCompr && m_nObjType % 3 == 1)
        m_nObjType++;
    return bCompr;
}

namespace
{
void IntCorners(TABFeature *poFeature, TABMAPFile *poMapFile)
{
    if (poMapFile == nullptr)
        return;
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    poFeature->GetMBR(dXMin, dYMin, dXMax, dYMax);
    int32_t nX1 = 0, nY1 = 0, nX2 = 0, nY2 = 0;
    poMapFile->GroundToInt(dXMin, dYMin, nX1, nY1);
    poMapFile->GroundToInt(dXMax, dYMax, nX2, nY2);
    poFeature->SetIntMBR(nX1, nY1, nX2, nY2);
}
}  // namespace

int TABArc::RefreshMBR(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    ZEKEnvelope sEnv;
    if (IsFlat(poGeom, wkbLineString))
    {
        poGeom->getEnvelope(&sEnv);
    }
    else if (IsFlat(poGeom, wkbPoint))
    {
        m_dLabelX = poGeom->toPoint()->getX();
        m_dLabelY = poGeom->toPoint()->getY();
        const double dEnd =
            m_dAngleTo < m_dAngleFrom ? m_dAngleTo + 360.0 : m_dAngleTo;
        const int numPts = std::max(
            2, static_cast<int>(std::fabs((dEnd - m_dAngleFrom) / 2.0)) + 1);
        ZEKLineString oLine;
        TABBuildArcPoints(&oLine, numPts, m_dLabelX, m_dLabelY, m_dRadiusX,
                          m_dRadiusY, m_dAngleFrom * TAB_PI / 180.0,
                          m_dAngleTo * TAB_PI / 180.0);
        oLine.getEnvelope(&sEnv);
    }
    else
    {
        ReportGeom("TABArc: Missing or Invalid Geometry!");
        return -1;
    }
    SetMBR(sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY);
    IntCorners(this, poMapFile);
    return 0;
}

int TABEllipse::RefreshMBR(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!IsFlat(poGeom, wkbPolygon) && !IsFlat(poGeom, wkbPoint))
    {
        ReportGeom("TABEllipse: Missing or Invalid Geometry!");
        return -1;
    }
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    if (m_dRadiusX == 0.0 && m_dRadiusY == 0.0)
    {
        m_dRadiusX = std::fabs(sEnv.MaxX - sEnv.MinX) / 2.0;
        m_dRadiusY = std::fabs(sEnv.MaxY - sEnv.MinY) / 2.0;
    }
    m_dLabelX = (sEnv.MinX + sEnv.MaxX) / 2.0;
    m_dLabelY = (sEnv.MinY + sEnv.MaxY) / 2.0;
    SetMBR(m_dLabelX - m_dRadiusX, m_dLabelY - m_dRadiusY,
           m_dLabelX + m_dRadiusX, m_dLabelY + m_dRadiusY);
    IntCorners(this, poMapFile);
    return 0;
}

int TABRectangle::RefreshMBR(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!IsFlat(poGeom, wkbPolygon))
    {
        ReportGeom("TABRectangle: Missing or Invalid Geometry!");
        return -1;
    }
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    SetMBR(sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY);
    IntCorners(this, poMapFile);
    return 0;
}

int TABText::RefreshMBR(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!IsFlat(poGeom, wkbPoint))
        return -1;
    const double dX0 = poGeom->toPoint()->getX();
    const double dY0 = poGeom->toPoint()->getY();
    if (m_dBoxWidth == 0.0 && m_pszString != nullptr && m_pszString[0])
        m_dBoxWidth =
            0.6 * m_dHeight * static_cast<double>(strlen(m_pszString));
    const double dSin = std::sin(m_dAngle * TAB_PI / 180.0);
    const double dCos = std::cos(m_dAngle * TAB_PI / 180.0);
    const double adX[4] = {0.0, m_dBoxWidth, m_dBoxWidth, 0.0};
    const double adY[4] = {0.0, 0.0, m_dHeight, m_dHeight};
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    for (int i = 0; i < 4; i++)
    {
        const double dX = dX0 + adX[i] * dCos - adY[i] * dSin;
        const double dY = dY0 + adX[i] * dSin + adY[i] * dCos;
        if (i == 0)
        {
            dXMin = dXMax = dX;
            dYMin = dYMax = dY;
        }
        dXMin = std::min(dXMin, dX);
        dXMax = std::max(dXMax, dX);
        dYMin = std::min(dYMin, dY);
        dYMax = std::max(dYMax, dY);
    }
    SetMBR(dXMin, dYMin, dXMax, dYMax);
    IntCorners(this, poMapFile);
    return 0;
}

/************************************************************************/
/*                         Object type choice                           */
/************************************************************************/

int TABPoint::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    if (IsFlat(GetGeometryRef(), wkbPoint))
    {
        switch (GetFeatureKind())
        {
            case TABKindFontPoint:
                m_nObjType = TAB_GEOM_FONTSYMBOL;
                break;
            case TABKindCustomPoint:
                m_nObjType = TAB_GEOM_CUSTOMSYMBOL;
                break;
            default:
                m_nObjType = TAB_GEOM_SYMBOL;
                break;
        }
    }
    else
    {
        ReportGeom("TABPoint: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    RefreshMBR(poMapFile);
    return m_nObjType;
}

int TABPolyline::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    m_nObjType = TAB_GEOM_NONE;
    ZEKGeometry *poGeom = GetGeometryRef();
    if (IsFlat(poGeom, wkbLineString))
    {
        const int64_t n = poGeom->toLineString()->getNumPoints();
        if (n + 3 > 1048575)
            m_nObjType = TAB_GEOM_V800_MULTIPLINE;
        else if (n >= 32768)
            m_nObjType = TAB_GEOM_V450_MULTIPLINE;
        else if (n > 2 || (n == 2 && m_bLineAsPolyline))
            m_nObjType = TAB_GEOM_PLINE;
        else if (n == 2)
            m_nObjType = TAB_GEOM_LINE;
        else
        {
            ReportGeom("TABPolyline: Geometry must contain at least 2 "
                       "points.");
            return m_nObjType;
        }
    }
    else if (IsFlat(poGeom, wkbMultiLineString))
    {
        ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
        const int64_t c = poColl->getNumGeometries();
        int64_t s = 0;
        for (int i = 0; i < poColl->getNumGeometries(); i++)
        {
            if (!IsFlat(poColl->getGeometryRef(i), wkbLineString))
            {
                ReportGeom("TABPolyline: Object contains an invalid "
                           "Geometry!");
                return m_nObjType;
            }
            s += poColl->getGeometryRef(i)->toLineString()->getNumPoints();
        }
        m_nObjType = TAB_GEOM_MULTIPLINE;
        if (c > 32767 || s + 3 * c > 1048575)
            m_nObjType = TAB_GEOM_V800_MULTIPLINE;
        else if (s >= 32768)
            m_nObjType = TAB_GEOM_V450_MULTIPLINE;
    }
    else
    {
        ReportGeom("TABPolyline: Missing or Invalid Geometry!");
        return m_nObjType;
    }
    if (m_nObjType == TAB_GEOM_LINE)
        TABFeature::RefreshMBR(poMapFile);
    else
        SelectCoordCompression(poMapFile);
    return m_nObjType;
}

int TABRegion::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    int64_t nRings = 0, nPoints = 0;
    if (!CountRegion(GetGeometryRef(), nRings, nPoints))
    {
        ReportGeom("TABRegion: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
        return m_nObjType;
    }
    m_nObjType = RegionCode(nRings, nPoints);
    SelectCoordCompression(poMapFile);
    return m_nObjType;
}

int TABRectangle::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    if (IsFlat(GetGeometryRef(), wkbPolygon))
    {
        m_nObjType = (m_bRounded && m_dCornerXRadius != 0.0 &&
                      m_dCornerYRadius != 0.0)
                         ? TAB_GEOM_ROUNDRECT
                         : TAB_GEOM_RECT;
    }
    else
    {
        ReportGeom("TABRectangle: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    RefreshMBR(poMapFile);
    return m_nObjType;
}

int TABEllipse::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (IsFlat(poGeom, wkbPolygon) || IsFlat(poGeom, wkbPoint))
        m_nObjType = TAB_GEOM_ELLIPSE;
    else
    {
        ReportGeom("TABEllipse: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    RefreshMBR(poMapFile);
    return m_nObjType;
}

int TABArc::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (IsFlat(poGeom, wkbLineString) || IsFlat(poGeom, wkbPoint))
        m_nObjType = TAB_GEOM_ARC;
    else
    {
        ReportGeom("TABArc: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    RefreshMBR(poMapFile);
    return m_nObjType;
}

int TABText::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    if (IsFlat(GetGeometryRef(), wkbPoint))
        m_nObjType = TAB_GEOM_TEXT;
    else
    {
        ReportGeom("TABText: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    RefreshMBR(poMapFile);
    return m_nObjType;
}

int TABMultiPoint::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (IsFlat(poGeom, wkbMultiPoint))
    {
        m_nObjType = poGeom->toGeometryCollection()->getNumGeometries() <
                             1048577
                         ? TAB_GEOM_MULTIPOINT
                         : TAB_GEOM_V800_MULTIPOINT;
    }
    else
    {
        ReportGeom("TABMultiPoint: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
    }
    SelectCoordCompression(poMapFile);
    return m_nObjType;
}

int TABCollection::ChooseMapInfoType(TABMAPFile *poMapFile)
{
    if (!IsFlat(GetGeometryRef(), wkbGeometryCollection))
    {
        ReportGeom("TABCollection: Missing or Invalid Geometry!");
        m_nObjType = TAB_GEOM_NONE;
        return m_nObjType;
    }
    m_nObjType = TAB_GEOM_COLLECTION;
    const bool bCompr = SelectCoordCompression(poMapFile);

    int nVersion = 650;
    const auto Raise = [&nVersion](int nCode)
    { nVersion = std::max(nVersion, VersionOfCode(nCode)); };
    if (m_poRegionPart != nullptr)
    {
        m_poRegionPart->SelectCoordCompression(poMapFile);
        int64_t nRings = 0, nPoints = 0;
        if (!CountRegion(m_poRegionPart->GetGeometryRef(), nRings, nPoints))
        {
            ReportGeom("TABRegion: Missing or Invalid Geometry!");
            m_poRegionPart->m_nObjType = TAB_GEOM_NONE;
        }
        else
        {
            m_poRegionPart->m_nObjType = RegionCode(nRings, nPoints);
            m_poRegionPart->SelectCoordCompression(poMapFile);
            nVersion = m_poRegionPart->m_nObjType < 58 ? 650 : 800;
        }
    }
    if (m_poPolyline != nullptr)
    {
        m_poPolyline->SelectCoordCompression(poMapFile);
        const int nCode = m_poPolyline->ChooseMapInfoType(poMapFile);
        if (nCode != TAB_GEOM_NONE)
            Raise(nCode);
    }
    if (m_poMultiPoint != nullptr)
    {
        m_poMultiPoint->SelectCoordCompression(poMapFile);
        const int nCode = m_poMultiPoint->ChooseMapInfoType(poMapFile);
        if (nCode != TAB_GEOM_NONE)
            Raise(nCode);
    }
    if (nVersion == 800)
        m_nObjType = bCompr ? TAB_GEOM_V800_COLLECTION_C
                            : TAB_GEOM_V800_COLLECTION;

    const auto Finish = [&](TABFeature *poPart, int nCode650, int nCode800)
    {
        if (poPart == nullptr || poPart->m_nObjType == TAB_GEOM_NONE)
            return;
        const int nCode = nVersion == 800 ? nCode800 : nCode650;
        poPart->m_nObjType = bCompr ? nCode - 1 : nCode;
        poPart->m_nOriginX = m_nOriginX;
        poPart->m_nOriginY = m_nOriginY;
    };
    Finish(m_poRegionPart, TAB_GEOM_V450_REGION, TAB_GEOM_V800_REGION);
    Finish(m_poPolyline, TAB_GEOM_V450_MULTIPLINE, TAB_GEOM_V800_MULTIPLINE);
    Finish(m_poMultiPoint, TAB_GEOM_MULTIPOINT, TAB_GEOM_V800_MULTIPOINT);
    return m_nObjType;
}

/************************************************************************/
/*                       Writing into the ".map"                        */
/************************************************************************/

int TABFeature::WriteGeometryToMAPFile(TABMAPFile *, TABMAPObjHdr *, bool,
                                       TABMAPCoordBlock **)
{
    return 0;
}

int TABDebugFeature::WriteGeometryToMAPFile(TABMAPFile *, TABMAPObjHdr *,
                                            bool, TABMAPCoordBlock **)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "TABDebugFeature::WriteGeometryToMAPFile() not implemented.\n");
    return -1;
}

namespace
{
int WritePointHeader(TABFeature *poFeature, TABMAPFile *poMapFile,
                     TABMAPObjHdr *poObjHdr, const char *pszMsg)
{
    ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (!IsFlat(poGeom, wkbPoint))
    {
        ReportGeom(pszMsg);
        return -1;
    }
    int32_t nX = 0, nY = 0;
    poMapFile->GroundToInt(poGeom->toPoint()->getX(),
                           poGeom->toPoint()->getY(), nX, nY);
    auto *poHdr = static_cast<TABMAPObjPoint *>(poObjHdr);
    poHdr->m_nX = nX;
    poHdr->m_nY = nY;
    poHdr->SetMBR(nX, nY, nX, nY);
    return 0;
}
}  // namespace

int TABPoint::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                     TABMAPObjHdr *poObjHdr,
                                     bool bCoordBlockDataOnly,
                                     TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (WritePointHeader(this, poMapFile, poObjHdr,
                         "TABPoint: Missing or Invalid Geometry!") != 0)
        return -1;
    m_nSymbolDefIndex = poMapFile->WriteSymbolDef(&m_sSymbolDef);
    static_cast<TABMAPObjPoint *>(poObjHdr)->m_nSymbolId =
        static_cast<uint8_t>(m_nSymbolDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABFontPoint::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                         TABMAPObjHdr *poObjHdr,
                                         bool bCoordBlockDataOnly,
                                         TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (WritePointHeader(this, poMapFile, poObjHdr,
                         "TABFontPoint: Missing or Invalid Geometry!") != 0)
        return -1;
    auto *poHdr = static_cast<TABMAPObjFontPoint *>(poObjHdr);
    poHdr->m_nSymbolId = static_cast<uint8_t>(m_sSymbolDef.nSymbolNo);
    poHdr->m_nPointSize = static_cast<uint8_t>(m_sSymbolDef.nPointSize);
    poHdr->m_nFontStyle = m_nFontStyle;
    poHdr->m_nR = static_cast<uint8_t>((m_sSymbolDef.rgbColor >> 16) & 0xff);
    poHdr->m_nG = static_cast<uint8_t>((m_sSymbolDef.rgbColor >> 8) & 0xff);
    poHdr->m_nB = static_cast<uint8_t>(m_sSymbolDef.rgbColor & 0xff);
    poHdr->m_nAngle = static_cast<int16_t>(RoundHalfAway(m_dAngle * 10.0));
    m_nFontDefIndex = poMapFile->WriteFontDef(&m_sFontDef);
    poHdr->m_nFontId = static_cast<uint8_t>(m_nFontDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABCustomPoint::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                           TABMAPObjHdr *poObjHdr,
                                           bool bCoordBlockDataOnly,
                                           TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (WritePointHeader(this, poMapFile, poObjHdr,
                         "TABCustomPoint: Missing or Invalid Geometry!") != 0)
        return -1;
    auto *poHdr = static_cast<TABMAPObjCustomPoint *>(poObjHdr);
    poHdr->m_nUnknown_ = m_nUnknown_;
    poHdr->m_nCustomStyle = m_nCustomStyle;
    m_nSymbolDefIndex = poMapFile->WriteSymbolDef(&m_sSymbolDef);
    poHdr->m_nSymbolId = static_cast<uint8_t>(m_nSymbolDefIndex);
    m_nFontDefIndex = poMapFile->WriteFontDef(&m_sFontDef);
    poHdr->m_nFontId = static_cast<uint8_t>(m_nFontDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABPolyline::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                        TABMAPObjHdr *poObjHdr,
                                        bool bCoordBlockDataOnly,
                                        TABMAPCoordBlock **ppoCoordBlock)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    QOXErrorReset();
    ZEKGeometry *poGeom = GetGeometryRef();
    const int nType = m_nObjType;

    if ((nType == TAB_GEOM_LINE || nType == TAB_GEOM_LINE_C) &&
        IsFlat(poGeom, wkbLineString) &&
        poGeom->toLineString()->getNumPoints() == 2)
    {
        ZEKLineString *poLine = poGeom->toLineString();
        auto *poHdr = static_cast<TABMAPObjLine *>(poObjHdr);
        poMapFile->GroundToInt(poLine->getX(0), poLine->getY(0), poHdr->m_nX1,
                               poHdr->m_nY1);
        poMapFile->GroundToInt(poLine->getX(1), poLine->getY(1), poHdr->m_nX2,
                               poHdr->m_nY2);
        poHdr->SetMBR(poHdr->m_nX1, poHdr->m_nY1, poHdr->m_nX2, poHdr->m_nY2);
        if (!bCoordBlockDataOnly)
        {
            m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
            poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
        }
        return FailedSince(nErrorMark) ? -1 : 0;
    }

    auto *poHdr = static_cast<TABMAPObjPLine *>(poObjHdr);
    const bool bCompr = poObjHdr->IsCompressedType();
    TABMAPCoordBlock *poCoordBlock = nullptr;

    if ((nType == TAB_GEOM_PLINE || nType == TAB_GEOM_PLINE_C) &&
        IsFlat(poGeom, wkbLineString))
    {
        poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
        if (poCoordBlock == nullptr)
            return -1;
        poCoordBlock->BeginFeatureData();
        poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        poCoordBlock->SetCompressionOrigin(m_nOriginX, m_nOriginY);
        if (WriteLineVertices(poMapFile, poCoordBlock,
                              poGeom->toLineString(), bCompr) != 0)
            return -1;
        poHdr->m_numLineSections = 1;
    }
    else if ((nType == TAB_GEOM_MULTIPLINE ||
              nType == TAB_GEOM_MULTIPLINE_C ||
              nType == TAB_GEOM_V450_MULTIPLINE ||
              nType == TAB_GEOM_V450_MULTIPLINE_C ||
              nType == TAB_GEOM_V800_MULTIPLINE ||
              nType == TAB_GEOM_V800_MULTIPLINE_C) &&
             (IsFlat(poGeom, wkbLineString) ||
              IsFlat(poGeom, wkbMultiLineString)))
    {
        std::vector<ZEKLineString *> apoParts;
        if (IsFlat(poGeom, wkbLineString))
            apoParts.push_back(poGeom->toLineString());
        else
        {
            ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
            for (int i = 0; i < poColl->getNumGeometries(); i++)
            {
                if (!IsFlat(poColl->getGeometryRef(i), wkbLineString))
                {
                    ReportGeom("TABPolyline: Object contains an invalid "
                               "Geometry!");
                    return -1;
                }
                apoParts.push_back(poColl->getGeometryRef(i)->toLineString());
            }
        }
        poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
        if (poCoordBlock == nullptr)
            return -1;
        poCoordBlock->BeginFeatureData();
        poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        poCoordBlock->SetCompressionOrigin(m_nOriginX, m_nOriginY);

        std::vector<TABMAPCoordSection> asSec(apoParts.size());
        for (size_t i = 0; i < apoParts.size(); i++)
        {
            asSec[i].numVertices = apoParts[i]->getNumPoints();
            asSec[i].numHoles = 0;
            EnvelopeToInt(poMapFile, apoParts[i], asSec[i]);
        }
        FillSectionOffsets(asSec, nType);
        if (!asSec.empty() &&
            poCoordBlock->WriteSectionHeaders(VersionOfCode(nType),
                                              static_cast<int>(asSec.size()),
                                              asSec.data(), bCompr) != 0)
            return -1;
        for (ZEKLineString *poPart : apoParts)
            if (WriteLineVertices(poMapFile, poCoordBlock, poPart, bCompr) !=
                0)
                return -1;
        poHdr->m_numLineSections = static_cast<int32_t>(asSec.size());
    }
    else
    {
        ReportGeom("TABPolyline: Object contains an invalid Geometry!");
        return -1;
    }

    poHdr->m_nCoordDataSize = poCoordBlock->FeatureDataSize();
    poHdr->m_bSmooth = m_bSmoothed;
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    double dX = 0, dY = 0;
    if (GetCenter(dX, dY) == 0)
        poMapFile->GroundToInt(dX, dY, poHdr->m_nLabelX, poHdr->m_nLabelY);
    else
    {
        poHdr->m_nLabelX = m_nOriginX;
        poHdr->m_nLabelY = m_nOriginY;
    }
    poHdr->m_nComprOrgX = m_nOriginX;
    poHdr->m_nComprOrgY = m_nOriginY;
    if (!bCoordBlockDataOnly)
    {
        m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
        poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
    }
    if (FailedSince(nErrorMark))
        return -1;
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

int TABRegion::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                      TABMAPObjHdr *poObjHdr,
                                      bool bCoordBlockDataOnly,
                                      TABMAPCoordBlock **ppoCoordBlock)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    ZEKGeometry *poGeom = GetGeometryRef();
    const int nType = m_nObjType;
    const bool bTypeOK =
        nType == TAB_GEOM_REGION || nType == TAB_GEOM_REGION_C ||
        nType == TAB_GEOM_V450_REGION || nType == TAB_GEOM_V450_REGION_C ||
        nType == TAB_GEOM_V800_REGION || nType == TAB_GEOM_V800_REGION_C;
    if (!bTypeOK ||
        (!IsFlat(poGeom, wkbPolygon) && !IsFlat(poGeom, wkbMultiPolygon)))
    {
        ReportGeom("TABRegion: Object contains an invalid Geometry!");
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjPLine *>(poObjHdr);
    const bool bCompr = poObjHdr->IsCompressedType();
    TABMAPCoordBlock *poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
    if (poCoordBlock == nullptr)
        return -1;
    poCoordBlock->BeginFeatureData();
    poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
    poCoordBlock->SetCompressionOrigin(m_nOriginX, m_nOriginY);

    const std::vector<ZEKPolygon *> apoPolys = RegionPolygons(poGeom);
    std::vector<const ZEKLinearRing *> apoRings;
    std::vector<TABMAPCoordSection> asSec;
    for (ZEKPolygon *poPoly : apoPolys)
    {
        const ZEKLinearRing *poExt = poPoly->getExteriorRing();
        if (poExt == nullptr)
        {
            if (poPoly->getNumInteriorRings() > 0)
            {
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "Assertion Failed: Encountered NULL ring in "
                         "ZEKPolygon");
                return -1;
            }
            continue;
        }
        TABMAPCoordSection sSec;
        sSec.numVertices = poExt->getNumPoints();
        sSec.numHoles = poPoly->getNumInteriorRings();
        EnvelopeToInt(poMapFile, poExt, sSec);
        asSec.push_back(sSec);
        apoRings.push_back(poExt);
        for (int i = 0; i < poPoly->getNumInteriorRings(); i++)
        {
            const ZEKLinearRing *poRing = poPoly->getInteriorRing(i);
            TABMAPCoordSection sHole;
            sHole.numVertices = poRing->getNumPoints();
            sHole.numHoles = 0;
            EnvelopeToInt(poMapFile, poRing, sHole);
            asSec.push_back(sHole);
            apoRings.push_back(poRing);
        }
    }
    if (asSec.empty())
        return -1;
    FillSectionOffsets(asSec, nType);
    if (poCoordBlock->WriteSectionHeaders(VersionOfCode(nType),
                                          static_cast<int>(asSec.size()),
                                          asSec.data(), bCompr) != 0)
        return -1;
    for (const ZEKLinearRing *poRing : apoRings)
        if (WriteLineVertices(poMapFile, poCoordBlock, poRing, bCompr) != 0)
            return -1;

    poHdr->m_nCoordDataSize = poCoordBlock->FeatureDataSize();
    poHdr->m_numLineSections = static_cast<int32_t>(asSec.size());
    poHdr->m_bSmooth = m_bSmoothed;
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    if (!m_bHasCenter)
    {
        double dX = 0, dY = 0;
        if (apoPolys.empty() ||
            TABPolygonLabelPoint(apoPolys[0], dX, dY) != 0)
        {
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            dX = (sEnv.MinX + sEnv.MaxX) / 2.0;
            dY = (sEnv.MinY + sEnv.MaxY) / 2.0;
            SetCenter(dX, dY);
        }
        poMapFile->GroundToInt(dX, dY, poHdr->m_nLabelX, poHdr->m_nLabelY);
    }
    else
    {
        poMapFile->GroundToInt(m_dLabelX, m_dLabelY, poHdr->m_nLabelX,
                               poHdr->m_nLabelY);
    }
    poHdr->m_nComprOrgX = m_nOriginX;
    poHdr->m_nComprOrgY = m_nOriginY;
    if (!bCoordBlockDataOnly)
    {
        m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
        poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
        m_nBrushDefIndex = poMapFile->WriteBrushDef(&m_sBrushDef);
        poHdr->m_nBrushId = static_cast<uint8_t>(m_nBrushDefIndex);
    }
    if (FailedSince(nErrorMark))
        return -1;
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

int TABRectangle::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                         TABMAPObjHdr *poObjHdr,
                                         bool bCoordBlockDataOnly,
                                         TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (RefreshMBR(poMapFile) != 0)
        return -1;
    auto *poHdr = static_cast<TABMAPObjRectEllipse *>(poObjHdr);
    if (m_nObjType == TAB_GEOM_ROUNDRECT ||
        m_nObjType == TAB_GEOM_ROUNDRECT_C)
        poMapFile->GroundDistToInt(m_dCornerXRadius * 2.0,
                                   m_dCornerYRadius * 2.0,
                                   poHdr->m_nCornerWidth,
                                   poHdr->m_nCornerHeight);
    else
    {
        poHdr->m_nCornerWidth = 0;
        poHdr->m_nCornerHeight = 0;
    }
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
    poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
    m_nBrushDefIndex = poMapFile->WriteBrushDef(&m_sBrushDef);
    poHdr->m_nBrushId = static_cast<uint8_t>(m_nBrushDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABEllipse::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                       TABMAPObjHdr *poObjHdr,
                                       bool bCoordBlockDataOnly,
                                       TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (RefreshMBR(poMapFile) != 0)
        return -1;
    auto *poHdr = static_cast<TABMAPObjRectEllipse *>(poObjHdr);
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
    poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
    m_nBrushDefIndex = poMapFile->WriteBrushDef(&m_sBrushDef);
    poHdr->m_nBrushId = static_cast<uint8_t>(m_nBrushDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABArc::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                   TABMAPObjHdr *poObjHdr,
                                   bool bCoordBlockDataOnly,
                                   TABMAPCoordBlock **)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    if (bCoordBlockDataOnly)
        return 0;
    if (RefreshMBR(poMapFile) != 0)
        return -1;
    auto *poHdr = static_cast<TABMAPObjArc *>(poObjHdr);
    poHdr->m_nStartAngle = RoundHalfAway(m_dAngleFrom * 10.0);
    poHdr->m_nEndAngle = RoundHalfAway(m_dAngleTo * 10.0);
    poMapFile->GroundToInt(m_dLabelX - m_dRadiusX, m_dLabelY - m_dRadiusY,
                           poHdr->m_nArcEllipseMinX, poHdr->m_nArcEllipseMinY);
    poMapFile->GroundToInt(m_dLabelX + m_dRadiusX, m_dLabelY + m_dRadiusY,
                           poHdr->m_nArcEllipseMaxX, poHdr->m_nArcEllipseMaxY);
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
    poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
    return FailedSince(nErrorMark) ? -1 : 0;
}

int TABText::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                    TABMAPObjHdr *poObjHdr,
                                    bool bCoordBlockDataOnly,
                                    TABMAPCoordBlock **ppoCoordBlock)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!IsFlat(poGeom, wkbPoint))
    {
        ReportGeom("TABText: Missing or Invalid Geometry!");
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjText *>(poObjHdr);
    TABMAPCoordBlock *poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
    if (poCoordBlock == nullptr)
        return -1;
    poCoordBlock->BeginFeatureData();

    std::string osText = GetTextString();
    if (!poMapFile->GetEncoding().empty())
    {
        char *pszRecoded = QOXRecode(osText.c_str(), "UTF-8",
                                     poMapFile->GetEncoding().c_str());
        if (pszRecoded != nullptr)
        {
            osText = pszRecoded;
            VUQFree(pszRecoded);
        }
    }
    const int nLen = static_cast<int>(osText.size());
    if (nLen > 0)
    {
        poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        if (poCoordBlock->WriteBytes(
                nLen, reinterpret_cast<const uint8_t *>(osText.data())) != 0)
            return -1;
    }
    else
    {
        poHdr->m_nCoordBlockPtr = 0;
    }
    poHdr->m_nCoordDataSize = nLen;
    poHdr->m_nTextAlignment = m_nTextAlignment;
    poHdr->m_nAngle = RoundHalfAway(m_dAngle * 10.0);
    poHdr->m_nFontStyle = m_nFontStyle;
    poHdr->m_nFGColorR = static_cast<uint8_t>((m_rgbForeground >> 16) & 0xff);
    poHdr->m_nFGColorG = static_cast<uint8_t>((m_rgbForeground >> 8) & 0xff);
    poHdr->m_nFGColorB = static_cast<uint8_t>(m_rgbForeground & 0xff);
    poHdr->m_nBGColorR = static_cast<uint8_t>((m_rgbBackground >> 16) & 0xff);
    poHdr->m_nBGColorG = static_cast<uint8_t>((m_rgbBackground >> 8) & 0xff);
    poHdr->m_nBGColorB = static_cast<uint8_t>(m_rgbBackground & 0xff);

    RefreshMBR(nullptr);
    int32_t nX1 = 0, nY1 = 0, nX2 = 0, nY2 = 0;
    poMapFile->GroundToInt(m_dMinX, m_dMinY, nX1, nY1);
    poMapFile->GroundToInt(m_dMaxX, m_dMaxY, nX2, nY2);
    poHdr->SetMBR(nX1, nY1, nX2, nY2);
    if (!m_bHasLineEnd)
    {
        m_dLabelLineX = (m_dMinX + m_dMaxX) / 2.0;
        m_dLabelLineY = (m_dMinY + m_dMaxY) / 2.0;
        m_bHasLineEnd = true;
    }
    poMapFile->GroundToInt(m_dLabelLineX, m_dLabelLineY, poHdr->m_nLineEndX,
                           poHdr->m_nLineEndY);
    int32_t nDummy = 0;
    poMapFile->GroundDistToInt(0.0, m_dHeight, nDummy, poHdr->m_nHeight);
    if (!bCoordBlockDataOnly)
    {
        m_nFontDefIndex = poMapFile->WriteFontDef(&m_sFontDef);
        poHdr->m_nFontId = static_cast<uint8_t>(m_nFontDefIndex);
        m_nPenDefIndex = poMapFile->WritePenDef(&m_sPenDef);
        poHdr->m_nPenId = static_cast<uint8_t>(m_nPenDefIndex);
    }
    if (FailedSince(nErrorMark))
        return -1;
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

int TABMultiPoint::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                          TABMAPObjHdr *poObjHdr,
                                          bool bCoordBlockDataOnly,
                                          TABMAPCoordBlock **ppoCoordBlock)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!IsFlat(poGeom, wkbMultiPoint))
    {
        ReportGeom("TABMultiPoint: Missing or Invalid Geometry!");
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjMultiPoint *>(poObjHdr);
    const bool bCompr = poObjHdr->IsCompressedType();
    ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
    poHdr->m_nNumPoints = poColl->getNumGeometries();

    TABMAPCoordBlock *poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
    if (poCoordBlock == nullptr)
        return -1;
    poCoordBlock->BeginFeatureData();
    poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
    poCoordBlock->SetCompressionOrigin(m_nOriginX, m_nOriginY);
    for (int i = 0; i < poColl->getNumGeometries(); i++)
    {
        ZEKGeometry *poPart = poColl->getGeometryRef(i);
        if (!IsFlat(poPart, wkbPoint))
        {
            ReportGeom("TABMultiPoint: Invalid Geometry, expecting ZEKPoint!");
            return -1;
        }
        int32_t nX = 0, nY = 0;
        poMapFile->GroundToInt(poPart->toPoint()->getX(),
                               poPart->toPoint()->getY(), nX, nY);
        if (poCoordBlock->WriteIntCoord(nX, nY, bCompr) != 0)
            return -1;
        if (i == 0 && !m_bHasCenter)
            SetCenter(poPart->toPoint()->getX(), poPart->toPoint()->getY());
    }
    poHdr->m_nComprOrgX = m_nOriginX;
    poHdr->m_nComprOrgY = m_nOriginY;
    poHdr->m_nCoordDataSize = poCoordBlock->FeatureDataSize();
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    if (m_bHasCenter)
        poMapFile->GroundToInt(m_dLabelX, m_dLabelY, poHdr->m_nLabelX,
                               poHdr->m_nLabelY);
    if (!bCoordBlockDataOnly)
    {
        m_nSymbolDefIndex = poMapFile->WriteSymbolDef(&m_sSymbolDef);
        poHdr->m_nSymbolId = static_cast<uint8_t>(m_nSymbolDefIndex);
    }
    if (FailedSince(nErrorMark))
        return -1;
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

namespace
{
int WritePartHeaderPair(TABMAPCoordBlock *poCoordBlock, int32_t nX,
                        int32_t nY, bool bCompr)
{
    return poCoordBlock->WriteIntCoord(nX, nY, bCompr);
}
}  // namespace

int TABCollection::WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                          TABMAPObjHdr *poObjHdr,
                                          bool bCoordBlockDataOnly,
                                          TABMAPCoordBlock **ppoCoordBlock)
{
    const uint32_t nErrorMark = QOXGetErrorCounter();
    auto *poHdr = static_cast<TABMAPObjCollection *>(poObjHdr);
    const bool bCompr = poObjHdr->IsCompressedType();
    TABMAPCoordBlock *poCoordBlock = CoordBlockFor(poMapFile, ppoCoordBlock);
    if (poCoordBlock == nullptr)
        return -1;
    poCoordBlock->BeginFeatureData();
    poHdr->m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
    poCoordBlock->SetCompressionOrigin(m_nOriginX, m_nOriginY);

    int nTotal = 0;
    poHdr->m_nRegionDataSize = 0;
    poHdr->m_nNumRegSections = 0;
    poHdr->m_nPolylineDataSize = 0;
    poHdr->m_nNumPLineSections = 0;
    poHdr->m_nMPointDataSize = 0;
    poHdr->m_nNumMultiPoints = 0;

    TABFeature *apoParts[3] = {m_poRegionPart, m_poPolyline, m_poMultiPoint};
    for (int iPart = 0; iPart < 3; iPart++)
    {
        TABFeature *poPart = apoParts[iPart];
        if (poPart == nullptr || poPart->m_nObjType == TAB_GEOM_NONE)
            continue;
        std::unique_ptr<TABMAPObjHdr> poPartHdr(
            TABMAPObjHdr::NewObj(poPart->m_nObjType, poObjHdr->m_nId));
        if (poPartHdr == nullptr)
            return -1;
        if (!bCoordBlockDataOnly)
            poMapFile->RefreshHeaderCounts(poPart->m_nObjType);
        // The part header (label point and rectangle) is known before the
        // part is written, so it goes in place at once.
        double dLX = 0, dLY = 0;
        int nCenter = -1;
        if (iPart == 0)
            nCenter = m_poRegionPart->GetCenter(dLX, dLY);
        else if (iPart == 1)
            nCenter = m_poPolyline->GetCenter(dLX, dLY);
        else
            nCenter = m_poMultiPoint->GetCenter(dLX, dLY);
        int32_t nLX = poPart->m_nOriginX, nLY = poPart->m_nOriginY;
        if (nCenter == 0)
            poMapFile->GroundToInt(dLX, dLY, nLX, nLY);
        int32_t nPXMin = 0, nPYMin = 0, nPXMax = 0, nPYMax = 0;
        poPart->GetIntMBR(nPXMin, nPYMin, nPXMax, nPYMax);
        poCoordBlock->BeginFeatureData();
        if (WritePartHeaderPair(poCoordBlock, nLX, nLY, bCompr) != 0 ||
            WritePartHeaderPair(poCoordBlock, std::min(nPXMin, nPXMax),
                                std::min(nPYMin, nPYMax), bCompr) != 0 ||
            WritePartHeaderPair(poCoordBlock, std::max(nPXMin, nPXMax),
                                std::max(nPYMin, nPYMax), bCompr) != 0)
            return -1;
        const int nReserved = poCoordBlock->FeatureDataSize();
        TABMAPCoordBlock *poShared = poCoordBlock;
        if (poPart->WriteGeometryToMAPFile(poMapFile, poPartHdr.get(), true,
                                           &poShared) != 0)
        {
            if (iPart == 0)
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed writing Region part in collection.");
            else
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed writing %s part in collection.",
                         iPart == 1 ? "Polyline" : "MultiPoint");
            return -1;
        }
        poCoordBlock = poShared;

        int32_t nDataSize = 0, nCount = 0;
        if (iPart == 2)
        {
            auto *poMP = static_cast<TABMAPObjMultiPoint *>(poPartHdr.get());
            nDataSize = poMP->m_nCoordDataSize;
            nCount = poMP->m_nNumPoints;
        }
        else
        {
            auto *poPL = static_cast<TABMAPObjPLine *>(poPartHdr.get());
            nDataSize = poPL->m_nCoordDataSize;
            nCount = poPL->m_numLineSections;
        }

        nTotal += nReserved + nDataSize;
        if (iPart == 0)
        {
            poHdr->m_nRegionDataSize = nDataSize;
            poHdr->m_nNumRegSections = nCount;
            if (!bCoordBlockDataOnly)
            {
                m_poRegionPart->m_nPenDefIndex =
                    poMapFile->WritePenDef(&m_poRegionPart->m_sPenDef);
                m_poRegionPart->m_nBrushDefIndex =
                    poMapFile->WriteBrushDef(&m_poRegionPart->m_sBrushDef);
                poHdr->m_nRegionPenId =
                    static_cast<uint8_t>(m_poRegionPart->m_nPenDefIndex);
                poHdr->m_nRegionBrushId =
                    static_cast<uint8_t>(m_poRegionPart->m_nBrushDefIndex);
            }
        }
        else if (iPart == 1)
        {
            poHdr->m_nPolylineDataSize = nDataSize;
            poHdr->m_nNumPLineSections = nCount;
            if (!bCoordBlockDataOnly)
            {
                m_poPolyline->m_nPenDefIndex =
                    poMapFile->WritePenDef(&m_poPolyline->m_sPenDef);
                poHdr->m_nPolylinePenId =
                    static_cast<uint8_t>(m_poPolyline->m_nPenDefIndex);
            }
        }
        else
        {
            poHdr->m_nMPointDataSize = nDataSize;
            poHdr->m_nNumMultiPoints = nCount;
            if (!bCoordBlockDataOnly)
            {
                m_poMultiPoint->m_nSymbolDefIndex =
                    poMapFile->WriteSymbolDef(&m_poMultiPoint->m_sSymbolDef);
                poHdr->m_nMultiPointSymbolId =
                    static_cast<uint8_t>(m_poMultiPoint->m_nSymbolDefIndex);
            }
        }
    }
    poHdr->m_nCoordDataSize = nTotal;
    poHdr->m_nComprOrgX = m_nOriginX;
    poHdr->m_nComprOrgY = m_nOriginY;
    poHdr->SetMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    if (FailedSince(nErrorMark))
        return -1;
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}
