/*
 * mitab_feature_map.cpp: the geometry, rectangles and drawing tools of each
 * feature class read from the object and coordinate blocks of a ".map"
 * file.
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
constexpr int64_t TAB_SMALL_FILE_GUARD = 1024 * 1024;

void ReportUnsupportedType(int nType)
{
    QOXError(QE_Failure, QOXE_AssertFailed,
             "ReadGeometryFromMAPFile(): unsupported geometry type %d "
             "(0x%2.2x)",
             nType, nType);
}

/* True when the quantity exceeds what a small file could hold: the guard
 * against counts that would allocate far more than the file. */
bool TooBigForFile(TABMAPFile *poMapFile, int64_t nQuantity)
{
    if (nQuantity <= TAB_SMALL_FILE_GUARD)
        return false;
    const int64_t nSize = poMapFile->GetFileSize();
    if (nSize < 0)
        return false;  // 4 GiB or more
    return nSize < nQuantity;
}

/* The header's rectangle as the feature's real and integer rectangles. */
void SetMBRFromHeader(TABFeature *poFeature, TABMAPFile *poMapFile,
                      TABMAPObjHdr *poObjHdr)
{
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    poMapFile->IntToGround(poObjHdr->m_nMinX, poObjHdr->m_nMinY, dX1, dY1);
    poMapFile->IntToGround(poObjHdr->m_nMaxX, poObjHdr->m_nMaxY, dX2, dY2);
    poFeature->SetMBR(dX1, dY1, dX2, dY2);
    poFeature->SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY,
                         poObjHdr->m_nMaxX, poObjHdr->m_nMaxY);
}

int SectionVersionForType(int nType)
{
    if (nType <= 45)
        return 300;
    if (nType <= 51)
        return 450;
    if (nType < 58)
        return 650;
    return 800;
}

TABMAPCoordBlock *FetchCoordBlock(TABMAPFile *poMapFile,
                                  TABMAPCoordBlock **ppoCoordBlock,
                                  int nAddress)
{
    if (ppoCoordBlock != nullptr && *ppoCoordBlock != nullptr)
        return *ppoCoordBlock;
    return poMapFile->GetCoordBlock(nAddress);
}

/* Reads the section headers and all vertices of a multi-section object.
 * The vertex array holds integer pairs. */
int ReadSectionsAndVertices(TABMAPFile *poMapFile, TABMAPObjPLine *poHdr,
                            TABMAPCoordBlock **ppoCoordBlock,
                            TABMAPCoordBlock *&poCoordBlock,
                            std::vector<TABMAPCoordSection> &asSections,
                            std::vector<int32_t> &anXY)
{
    const bool bCompr = poHdr->IsCompressedType();
    const int numSections = poHdr->m_numLineSections;
    if (numSections > 89478485 ||
        TooBigForFile(poMapFile, static_cast<int64_t>(numSections) * 24))
    {
        QOXError(QE_Failure, QOXE_Generic, "Too many numLineSections");
        return -1;
    }
    if (numSections <= 0)
        return -1;

    poCoordBlock =
        FetchCoordBlock(poMapFile, ppoCoordBlock, poHdr->m_nCoordBlockPtr);
    if (poCoordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed reading coordinate data at offset %d",
                 poHdr->m_nCoordBlockPtr);
        return -1;
    }
    poCoordBlock->SetCompressionOrigin(poHdr->m_nComprOrgX,
                                       poHdr->m_nComprOrgY);

    asSections.resize(numSections);
    int32_t numPointsTotal = 0;
    if (poCoordBlock->ReadSectionHeaders(
            bCompr, SectionVersionForType(poHdr->m_nType), numSections,
            asSections.data(), numPointsTotal) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed reading coordinate data at offset %d",
                 poHdr->m_nCoordBlockPtr);
        return -1;
    }
    const int nVertexSize = bCompr ? 4 : 8;
    if (TooBigForFile(poMapFile,
                      static_cast<int64_t>(numPointsTotal) * nVertexSize))
    {
        QOXError(QE_Failure, QOXE_Generic, "Too many numPointsTotal");
        return -1;
    }
    if (numPointsTotal <= 0)
        return -1;

    poCoordBlock->SetCompressionOrigin(poHdr->m_nComprOrgX,
                                       poHdr->m_nComprOrgY);
    anXY.resize(static_cast<size_t>(numPointsTotal) * 2);
    if (poCoordBlock->ReadIntCoords(bCompr, numPointsTotal, anXY.data()) !=
        0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed reading coordinate data at offset %d",
                 poHdr->m_nCoordBlockPtr);
        return -1;
    }
    return 0;
}

template <class T>
void FillLine(TABMAPFile *poMapFile, T *poLine, const int32_t *panXY,
              int numPoints)
{
    poLine->setNumPoints(numPoints);
    for (int i = 0; i < numPoints; i++)
    {
        double dX = 0, dY = 0;
        poMapFile->IntToGround(panXY[2 * i], panXY[2 * i + 1], dX, dY);
        poLine->setPoint(i, dX, dY);
    }
}

void SetCenterFromInt(TABMAPFile *poMapFile, int32_t nX, int32_t nY,
                      double &dX, double &dY)
{
    poMapFile->IntToGround(nX, nY, dX, dY);
}
}  // namespace

/************************************************************************/
/*                              TABFeature                              */
/************************************************************************/

int TABFeature::ReadGeometryFromMAPFile(TABMAPFile * /* poMapFile */,
                                        TABMAPObjHdr * /* poObjHdr */,
                                        bool /* bCoordBlockDataOnly */,
                                        TABMAPCoordBlock ** /* ppoCoordBlock */)
{
    // An object without geometry.
    return 0;
}

/************************************************************************/
/*                                Points                                */
/************************************************************************/

int TABPoint::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                      TABMAPObjHdr *poObjHdr,
                                      bool bCoordBlockDataOnly,
                                      TABMAPCoordBlock ** /* ppoCoordBlock */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_SYMBOL_C && m_nObjType != TAB_GEOM_SYMBOL)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poPointHdr = static_cast<TABMAPObjPoint *>(poObjHdr);
    m_nSymbolDefIndex = poPointHdr->m_nSymbolId;
    poMapFile->ReadSymbolDef(m_nSymbolDefIndex, &m_sSymbolDef);

    double dX = 0, dY = 0;
    poMapFile->IntToGround(poPointHdr->m_nX, poPointHdr->m_nY, dX, dY);
    SetGeometryDirectly(new ZEKPoint(dX, dY));
    SetMBR(dX, dY, dX, dY);
    SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
              poObjHdr->m_nMaxY);
    return 0;
}

int TABFontPoint::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                          TABMAPObjHdr *poObjHdr,
                                          bool bCoordBlockDataOnly,
                                          TABMAPCoordBlock ** /* ppo */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_FONTSYMBOL_C &&
        m_nObjType != TAB_GEOM_FONTSYMBOL)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjFontPoint *>(poObjHdr);

    m_nSymbolDefIndex = -1;
    m_sSymbolDef.nRefCount = 0;
    m_sSymbolDef.nSymbolNo = poHdr->m_nSymbolId;
    m_sSymbolDef.nPointSize = poHdr->m_nPointSize;
    m_nFontStyle = poHdr->m_nFontStyle;
    m_sSymbolDef.rgbColor =
        (poHdr->m_nR * 256 + poHdr->m_nG) * 256 + poHdr->m_nB;
    m_dAngle = poHdr->m_nAngle / 10.0;

    m_nFontDefIndex = poHdr->m_nFontId;
    poMapFile->ReadFontDef(m_nFontDefIndex, &m_sFontDef);

    double dX = 0, dY = 0;
    poMapFile->IntToGround(poHdr->m_nX, poHdr->m_nY, dX, dY);
    SetGeometryDirectly(new ZEKPoint(dX, dY));
    SetMBR(dX, dY, dX, dY);
    SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
              poObjHdr->m_nMaxY);
    return 0;
}

int TABCustomPoint::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                            TABMAPObjHdr *poObjHdr,
                                            bool bCoordBlockDataOnly,
                                            TABMAPCoordBlock ** /* ppo */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_CUSTOMSYMBOL_C &&
        m_nObjType != TAB_GEOM_CUSTOMSYMBOL)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjCustomPoint *>(poObjHdr);
    m_nUnknown_ = poHdr->m_nUnknown_;
    m_nCustomStyle = poHdr->m_nCustomStyle;

    m_nSymbolDefIndex = poHdr->m_nSymbolId;
    poMapFile->ReadSymbolDef(m_nSymbolDefIndex, &m_sSymbolDef);
    m_nFontDefIndex = poHdr->m_nFontId;
    poMapFile->ReadFontDef(m_nFontDefIndex, &m_sFontDef);

    double dX = 0, dY = 0;
    poMapFile->IntToGround(poHdr->m_nX, poHdr->m_nY, dX, dY);
    SetGeometryDirectly(new ZEKPoint(dX, dY));
    SetMBR(dX, dY, dX, dY);
    SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
              poObjHdr->m_nMaxY);
    return 0;
}

int TABMultiPoint::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                           TABMAPObjHdr *poObjHdr,
                                           bool bCoordBlockDataOnly,
                                           TABMAPCoordBlock **ppoCoordBlock)
{
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_MULTIPOINT_C &&
        m_nObjType != TAB_GEOM_MULTIPOINT &&
        m_nObjType != TAB_GEOM_V800_MULTIPOINT_C &&
        m_nObjType != TAB_GEOM_V800_MULTIPOINT)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjMultiPoint *>(poObjHdr);
    const bool bCompr = poHdr->IsCompressedType();
    const int nVertexSize = bCompr ? 4 : 8;
    if (TooBigForFile(poMapFile,
                      static_cast<int64_t>(poHdr->m_nNumPoints) * nVertexSize))
    {
        QOXError(QE_Failure, QOXE_Generic, "Too many points");
        return -1;
    }

    if (!bCoordBlockDataOnly)
    {
        m_nSymbolDefIndex = poHdr->m_nSymbolId;
        poMapFile->ReadSymbolDef(m_nSymbolDefIndex, &m_sSymbolDef);
    }

    double dX = 0, dY = 0;
    SetCenterFromInt(poMapFile, poHdr->m_nLabelX, poHdr->m_nLabelY, dX, dY);
    SetCenter(dX, dY);
    m_nOriginX = poHdr->m_nComprOrgX;
    m_nOriginY = poHdr->m_nComprOrgY;

    TABMAPCoordBlock *poCoordBlock =
        FetchCoordBlock(poMapFile, ppoCoordBlock, poHdr->m_nCoordBlockPtr);
    if (poCoordBlock == nullptr)
        return -1;
    poCoordBlock->SetCompressionOrigin(poHdr->m_nComprOrgX,
                                       poHdr->m_nComprOrgY);

    auto poMultiPoint = std::make_unique<ZEKMultiPoint>();
    for (int i = 0; i < poHdr->m_nNumPoints; i++)
    {
        int32_t nX = 0, nY = 0;
        if (poCoordBlock->ReadIntCoord(bCompr, nX, nY) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed reading coordinate data at offset %d",
                     poHdr->m_nCoordBlockPtr);
            return -1;
        }
        poMapFile->IntToGround(nX, nY, dX, dY);
        poMultiPoint->addGeometryDirectly(new ZEKPoint(dX, dY));
    }
    SetGeometryDirectly(poMultiPoint.release());
    SetMBRFromHeader(this, poMapFile, poObjHdr);
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

/************************************************************************/
/*                                Lines                                 */
/************************************************************************/

int TABPolyline::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                         TABMAPObjHdr *poObjHdr,
                                         bool bCoordBlockDataOnly,
                                         TABMAPCoordBlock **ppoCoordBlock)
{
    m_nObjType = poObjHdr->m_nType;
    const int nType = m_nObjType;

    if (nType == TAB_GEOM_LINE_C || nType == TAB_GEOM_LINE)
    {
        auto *poHdr = static_cast<TABMAPObjLine *>(poObjHdr);
        m_bSmoothed = false;
        double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
        poMapFile->IntToGround(poHdr->m_nX1, poHdr->m_nY1, dX1, dY1);
        poMapFile->IntToGround(poHdr->m_nX2, poHdr->m_nY2, dX2, dY2);
        if (!bCoordBlockDataOnly)
        {
            m_nPenDefIndex = poHdr->m_nPenId;
            poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
        }
        auto *poLine = new ZEKLineString();
        poLine->setNumPoints(2);
        poLine->setPoint(0, dX1, dY1);
        poLine->setPoint(1, dX2, dY2);
        SetGeometryDirectly(poLine);
        SetMBRFromHeader(this, poMapFile, poObjHdr);
        if (ppoCoordBlock != nullptr)
            *ppoCoordBlock = nullptr;
        return 0;
    }

    const bool bOneSection = nType == TAB_GEOM_PLINE_C || nType == TAB_GEOM_PLINE;
    const bool bMulti = nType == TAB_GEOM_MULTIPLINE_C ||
                        nType == TAB_GEOM_MULTIPLINE ||
                        nType == TAB_GEOM_V450_MULTIPLINE_C ||
                        nType == TAB_GEOM_V450_MULTIPLINE ||
                        nType == TAB_GEOM_V800_MULTIPLINE_C ||
                        nType == TAB_GEOM_V800_MULTIPLINE;
    if (!bOneSection && !bMulti)
    {
        ReportUnsupportedType(nType);
        return -1;
    }

    auto *poHdr = static_cast<TABMAPObjPLine *>(poObjHdr);
    const bool bCompr = poHdr->IsCompressedType();
    m_bSmoothed = poHdr->m_bSmooth;
    double dX = 0, dY = 0;
    SetCenterFromInt(poMapFile, poHdr->m_nLabelX, poHdr->m_nLabelY, dX, dY);
    SetCenter(dX, dY);
    m_nOriginX = poHdr->m_nComprOrgX;
    m_nOriginY = poHdr->m_nComprOrgY;
    if (!bCoordBlockDataOnly)
    {
        m_nPenDefIndex = poHdr->m_nPenId;
        poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
    }

    TABMAPCoordBlock *poCoordBlock = nullptr;
    if (bOneSection)
    {
        const uint32_t nDataSize = static_cast<uint32_t>(poHdr->m_nCoordDataSize);
        if (TooBigForFile(poMapFile, nDataSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too big nCoordDataSize = %u",
                     nDataSize);
            return -1;
        }
        poCoordBlock =
            FetchCoordBlock(poMapFile, ppoCoordBlock, poHdr->m_nCoordBlockPtr);
        if (poCoordBlock == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Can't access coordinate block at offset %d",
                     poHdr->m_nCoordBlockPtr);
            return -1;
        }
        poCoordBlock->SetCompressionOrigin(poHdr->m_nComprOrgX,
                                           poHdr->m_nComprOrgY);
        const int numPoints = static_cast<int>(nDataSize / (bCompr ? 4 : 8));
        auto poLine = std::make_unique<ZEKLineString>();
        poLine->setNumPoints(numPoints);
        for (int i = 0; i < numPoints; i++)
        {
            int32_t nX = 0, nY = 0;
            const int nStatus = poCoordBlock->ReadIntCoord(bCompr, nX, nY);
            if (nStatus != 0)
                return nStatus;
            poMapFile->IntToGround(nX, nY, dX, dY);
            poLine->setPoint(i, dX, dY);
        }
        SetGeometryDirectly(poLine.release());
    }
    else
    {
        std::vector<TABMAPCoordSection> asSections;
        std::vector<int32_t> anXY;
        if (ReadSectionsAndVertices(poMapFile, poHdr, ppoCoordBlock,
                                    poCoordBlock, asSections, anXY) != 0)
            return -1;
        const int numSections = static_cast<int>(asSections.size());
        std::unique_ptr<ZEKMultiLineString> poMulti;
        if (numSections > 1)
            poMulti = std::make_unique<ZEKMultiLineString>();
        ZEKGeometry *poGeom = nullptr;
        for (int i = 0; i < numSections; i++)
        {
            auto *poLine = new ZEKLineString();
            FillLine(poMapFile, poLine,
                     anXY.data() + 2 * static_cast<size_t>(
                                           asSections[i].nVertexOffset),
                     asSections[i].numVertices);
            if (poMulti)
                poMulti->addGeometryDirectly(poLine);
            else
                poGeom = poLine;
        }
        SetGeometryDirectly(poMulti ? poMulti.release() : poGeom);
    }

    SetMBRFromHeader(this, poMapFile, poObjHdr);
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

int TABArc::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                    TABMAPObjHdr *poObjHdr,
                                    bool bCoordBlockDataOnly,
                                    TABMAPCoordBlock ** /* ppoCoordBlock */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_ARC_C && m_nObjType != TAB_GEOM_ARC)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjArc *>(poObjHdr);
    const int nQuadrant = poMapFile->GetHeaderBlock()->m_nCoordOriginQuadrant;

    double dStart = 0;
    double dEnd = 0;
    if (nQuadrant == 1 || nQuadrant == 3 || nQuadrant == 0)
    {
        dStart = poHdr->m_nStartAngle / 10.0;
        dEnd = poHdr->m_nEndAngle / 10.0;
    }
    else
    {
        dStart = poHdr->m_nEndAngle / 10.0;
        dEnd = poHdr->m_nStartAngle / 10.0;
    }
    if (nQuadrant == 2 || nQuadrant == 3 || nQuadrant == 0)
    {
        dStart = (dStart <= 180.0 ? 180.0 : 540.0) - dStart;
        dEnd = (dEnd <= 180.0 ? 180.0 : 540.0) - dEnd;
    }
    if (std::fabs(dEnd - dStart) >= 721)
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong start and end angles: %f %f",
                 dStart, dEnd);
        return -1;
    }
    if (nQuadrant == 3 || nQuadrant == 4 || nQuadrant == 0)
    {
        dStart = 360.0 - dStart;
        dEnd = 360.0 - dEnd;
    }
    m_dAngleFrom = dStart;
    m_dAngleTo = dEnd;

    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    poMapFile->IntToGround(poHdr->m_nArcEllipseMinX, poHdr->m_nArcEllipseMinY,
                           dX1, dY1);
    poMapFile->IntToGround(poHdr->m_nArcEllipseMaxX, poHdr->m_nArcEllipseMaxY,
                           dX2, dY2);
    m_dLabelX = (dX1 + dX2) / 2.0;
    m_dLabelY = (dY1 + dY2) / 2.0;
    m_dRadiusX = std::fabs((dX2 - dX1) / 2.0);
    m_dRadiusY = std::fabs((dY2 - dY1) / 2.0);

    poMapFile->IntToGround(poHdr->m_nMinX, poHdr->m_nMinY, dX1, dY1);
    poMapFile->IntToGround(poHdr->m_nMaxX, poHdr->m_nMaxY, dX2, dY2);
    SetMBR(dX1, dY1, dX2, dY2);

    m_nPenDefIndex = poHdr->m_nPenId;
    poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);

    const double dEndWrapped = dEnd < dStart ? dEnd + 360.0 : dEnd;
    const int numPts = std::max(
        2, static_cast<int>(std::fabs((dEndWrapped - dStart) / 2.0)) + 1);
    auto *poLine = new ZEKLineString();
    TABBuildArcPoints(poLine, numPts, m_dLabelX, m_dLabelY, m_dRadiusX,
                      m_dRadiusY, dStart * TAB_PI / 180.0,
                      dEnd * TAB_PI / 180.0);
    SetGeometryDirectly(poLine);
    return 0;
}

/************************************************************************/
/*                                Areas                                 */
/************************************************************************/

int TABRegion::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                       TABMAPObjHdr *poObjHdr,
                                       bool bCoordBlockDataOnly,
                                       TABMAPCoordBlock **ppoCoordBlock)
{
    m_nObjType = poObjHdr->m_nType;
    const int nType = m_nObjType;
    if (nType != TAB_GEOM_REGION_C && nType != TAB_GEOM_REGION &&
        nType != TAB_GEOM_V450_REGION_C && nType != TAB_GEOM_V450_REGION &&
        nType != TAB_GEOM_V800_REGION_C && nType != TAB_GEOM_V800_REGION)
    {
        ReportUnsupportedType(nType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjPLine *>(poObjHdr);
    m_bSmoothed = poHdr->m_bSmooth;
    double dX = 0, dY = 0;
    SetCenterFromInt(poMapFile, poHdr->m_nLabelX, poHdr->m_nLabelY, dX, dY);
    SetCenter(dX, dY);
    m_nOriginX = poHdr->m_nComprOrgX;
    m_nOriginY = poHdr->m_nComprOrgY;
    if (!bCoordBlockDataOnly)
    {
        m_nPenDefIndex = poHdr->m_nPenId;
        poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
        m_nBrushDefIndex = poHdr->m_nBrushId;
        poMapFile->ReadBrushDef(m_nBrushDefIndex, &m_sBrushDef);
    }

    TABMAPCoordBlock *poCoordBlock = nullptr;
    std::vector<TABMAPCoordSection> asSections;
    std::vector<int32_t> anXY;
    if (ReadSectionsAndVertices(poMapFile, poHdr, ppoCoordBlock, poCoordBlock,
                                asSections, anXY) != 0)
        return -1;
    const int numSections = static_cast<int>(asSections.size());

    // Each outer ring is followed by its holes.
    int numPolygons = 0;
    for (int i = 0; i < numSections;
         i += 1 + std::max(0, std::min(asSections[i].numHoles,
                                        numSections - i - 1)))
        numPolygons++;

    std::unique_ptr<ZEKMultiPolygon> poMulti;
    if (numPolygons > 1)
        poMulti = std::make_unique<ZEKMultiPolygon>();
    std::unique_ptr<ZEKPolygon> poPolygon;
    ZEKGeometry *poGeom = nullptr;
    int numHolesToRead = 0;
    for (int i = 0; i < numSections; i++)
    {
        if (!poPolygon)
            poPolygon = std::make_unique<ZEKPolygon>();
        if (numHolesToRead > 0)
            numHolesToRead--;
        else
            numHolesToRead = asSections[i].numHoles;

        auto *poRing = new ZEKLinearRing();
        FillLine(poMapFile, poRing,
                 anXY.data() +
                     2 * static_cast<size_t>(asSections[i].nVertexOffset),
                 asSections[i].numVertices);
        poPolygon->addRingDirectly(poRing);

        if (numHolesToRead < 1)
        {
            if (poMulti)
                poMulti->addGeometryDirectly(poPolygon.release());
            else
            {
                delete poGeom;
                poGeom = poPolygon.release();
            }
        }
    }
    // An incomplete polygon after the last section is dropped.
    poPolygon.reset();

    if (poMulti)
        SetGeometryDirectly(poMulti.release());
    else if (poGeom != nullptr)
        SetGeometryDirectly(poGeom);

    SetMBRFromHeader(this, poMapFile, poObjHdr);
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

int TABRectangle::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                          TABMAPObjHdr *poObjHdr,
                                          bool bCoordBlockDataOnly,
                                          TABMAPCoordBlock ** /* ppo */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    const int nType = m_nObjType;
    if (nType != TAB_GEOM_RECT_C && nType != TAB_GEOM_RECT &&
        nType != TAB_GEOM_ROUNDRECT_C && nType != TAB_GEOM_ROUNDRECT)
    {
        ReportUnsupportedType(nType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjRectEllipse *>(poObjHdr);
    if (nType == TAB_GEOM_ROUNDRECT_C || nType == TAB_GEOM_ROUNDRECT)
    {
        double dW = 0, dH = 0;
        poMapFile->IntDistToGround(poHdr->m_nCornerWidth,
                                   poHdr->m_nCornerHeight, dW, dH);
        m_dCornerXRadius = dW / 2.0;
        m_dCornerYRadius = dH / 2.0;
        m_bRounded = true;
    }
    else
    {
        m_bRounded = false;
        m_dCornerXRadius = 0;
        m_dCornerYRadius = 0;
    }
    m_nPenDefIndex = poHdr->m_nPenId;
    poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
    m_nBrushDefIndex = poHdr->m_nBrushId;
    poMapFile->ReadBrushDef(m_nBrushDefIndex, &m_sBrushDef);

    SetMBRFromHeader(this, poMapFile, poObjHdr);
    const double dXMin = m_dMinX, dYMin = m_dMinY, dXMax = m_dMaxX,
                 dYMax = m_dMaxY;

    auto *poRing = new ZEKLinearRing();
    if (m_bRounded && m_dCornerXRadius != 0.0 && m_dCornerYRadius != 0.0)
    {
        const double dRX =
            std::min(m_dCornerXRadius, (dXMax - dXMin) / 2.0);
        const double dRY =
            std::min(m_dCornerYRadius, (dYMax - dYMin) / 2.0);
        TABBuildArcPoints(poRing, 45, dXMin + dRX, dYMin + dRY, dRX, dRY,
                          TAB_PI, 3.0 * TAB_PI / 2.0);
        TABBuildArcPoints(poRing, 45, dXMax - dRX, dYMin + dRY, dRX, dRY,
                          3.0 * TAB_PI / 2.0, 2.0 * TAB_PI);
        TABBuildArcPoints(poRing, 45, dXMax - dRX, dYMax - dRY, dRX, dRY, 0.0,
                          TAB_PI / 2.0);
        TABBuildArcPoints(poRing, 45, dXMin + dRX, dYMax - dRY, dRX, dRY,
                          TAB_PI / 2.0, TAB_PI);
        TABEnsureRingClosed(poRing);
    }
    else
    {
        poRing->addPoint(dXMin, dYMin);
        poRing->addPoint(dXMax, dYMin);
        poRing->addPoint(dXMax, dYMax);
        poRing->addPoint(dXMin, dYMax);
        poRing->addPoint(dXMin, dYMin);
    }
    auto *poPolygon = new ZEKPolygon();
    poPolygon->addRingDirectly(poRing);
    SetGeometryDirectly(poPolygon);
    return 0;
}

int TABEllipse::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                        TABMAPObjHdr *poObjHdr,
                                        bool bCoordBlockDataOnly,
                                        TABMAPCoordBlock ** /* ppo */)
{
    if (bCoordBlockDataOnly)
        return 0;
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_ELLIPSE_C && m_nObjType != TAB_GEOM_ELLIPSE)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjRectEllipse *>(poObjHdr);
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    poMapFile->IntToGround(poHdr->m_nMinX, poHdr->m_nMinY, dX1, dY1);
    poMapFile->IntToGround(poHdr->m_nMaxX, poHdr->m_nMaxY, dX2, dY2);
    m_dLabelX = (dX1 + dX2) / 2.0;
    m_dLabelY = (dY1 + dY2) / 2.0;
    m_dRadiusX = std::fabs((dX2 - dX1) / 2.0);
    m_dRadiusY = std::fabs((dY2 - dY1) / 2.0);
    SetMBR(dX1, dY1, dX2, dY2);
    SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
              poObjHdr->m_nMaxY);

    m_nPenDefIndex = poHdr->m_nPenId;
    poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
    m_nBrushDefIndex = poHdr->m_nBrushId;
    poMapFile->ReadBrushDef(m_nBrushDefIndex, &m_sBrushDef);

    auto *poRing = new ZEKLinearRing();
    TABBuildArcPoints(poRing, 180, m_dLabelX, m_dLabelY, m_dRadiusX,
                      m_dRadiusY, 0.0, 2.0 * TAB_PI);
    TABEnsureRingClosed(poRing);
    auto *poPolygon = new ZEKPolygon();
    poPolygon->addRingDirectly(poRing);
    SetGeometryDirectly(poPolygon);
    return 0;
}

/************************************************************************/
/*                                 Text                                 */
/************************************************************************/

int TABText::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                     TABMAPObjHdr *poObjHdr,
                                     bool bCoordBlockDataOnly,
                                     TABMAPCoordBlock **ppoCoordBlock)
{
    m_nObjType = poObjHdr->m_nType;
    if (m_nObjType != TAB_GEOM_TEXT_C && m_nObjType != TAB_GEOM_TEXT)
    {
        ReportUnsupportedType(m_nObjType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjText *>(poObjHdr);

    const int nStringLen = poHdr->m_nCoordDataSize;
    m_nTextAlignment = poHdr->m_nTextAlignment;
    m_dAngle = poHdr->m_nAngle / 10.0;
    m_nFontStyle = poHdr->m_nFontStyle;
    m_rgbForeground =
        (poHdr->m_nFGColorR * 256 + poHdr->m_nFGColorG) * 256 +
        poHdr->m_nFGColorB;
    m_rgbBackground =
        (poHdr->m_nBGColorR * 256 + poHdr->m_nBGColorG) * 256 +
        poHdr->m_nBGColorB;
    m_rgbOutlineColor = m_rgbBackground;
    m_rgbShadowColor = 0x808080;

    double dX = 0, dY = 0;
    poMapFile->IntToGround(poHdr->m_nLineEndX, poHdr->m_nLineEndY, dX, dY);
    m_dLabelLineX = dX;
    m_dLabelLineY = dY;
    m_bHasLineEnd = true;

    double dDummy = 0, dHeight = 0;
    poMapFile->IntDistToGround(0, poHdr->m_nHeight, dDummy, dHeight);
    m_dHeight = dHeight;

    if (!bCoordBlockDataOnly)
    {
        m_nFontDefIndex = poHdr->m_nFontId;
        poMapFile->ReadFontDef(m_nFontDefIndex, &m_sFontDef);
        m_nPenDefIndex = poHdr->m_nPenId;
        poMapFile->ReadPenDef(m_nPenDefIndex, &m_sPenDef);
    }

    std::vector<char> achString(static_cast<size_t>(std::max(0, nStringLen)) +
                                1);
    TABMAPCoordBlock *poCoordBlock = nullptr;
    if (nStringLen > 0)
    {
        poCoordBlock =
            FetchCoordBlock(poMapFile, ppoCoordBlock, poHdr->m_nCoordBlockPtr);
        if (poCoordBlock == nullptr ||
            poCoordBlock->ReadBytes(nStringLen, reinterpret_cast<uint8_t *>(
                                                    achString.data())) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed reading text string at offset %d",
                     poHdr->m_nCoordBlockPtr);
            return -1;
        }
    }
    achString[static_cast<size_t>(std::max(0, nStringLen))] = '\0';

    if (!poMapFile->GetEncoding().empty())
    {
        char *pszUtf8 = QOXRecode(achString.data(),
                                  poMapFile->GetEncoding().c_str(), "UTF-8");
        SetTextString(pszUtf8);
        VUQFree(pszUtf8);
    }
    else
    {
        SetTextString(achString.data());
    }

    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    poMapFile->IntToGround(poHdr->m_nMinX, poHdr->m_nMinY, dXMin, dYMin);
    poMapFile->IntToGround(poHdr->m_nMaxX, poHdr->m_nMaxY, dXMax, dYMax);
    SetMBR(dXMin, dYMin, dXMax, dYMax);
    SetIntMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
              poObjHdr->m_nMaxY);
    GetMBR(dXMin, dYMin, dXMax, dYMax);

    const double dSin = std::sin(m_dAngle * TAB_PI / 180.0);
    const double dCos = std::cos(m_dAngle * TAB_PI / 180.0);
    const double dH = m_dHeight;
    double dPX = 0, dPY = 0;
    if (dSin > 0.0 && dCos > 0.0)
    {
        dPX = dXMin + dH * dSin;
        dPY = dYMin;
    }
    else if (dSin > 0.0 && dCos < 0.0)
    {
        dPX = dXMax;
        dPY = dYMin - dH * dCos;
    }
    else if (dSin < 0.0 && dCos < 0.0)
    {
        dPX = dXMax + dH * dSin;
        dPY = dYMax;
    }
    else
    {
        dPX = dXMin;
        dPY = dYMax - dH * dCos;
    }
    SetGeometryDirectly(new ZEKPoint(dPX, dPY));

    if (dH == 0.0)
        m_dBoxWidth = 0.0;
    else if (std::fabs(dCos) > std::fabs(dSin))
        m_dBoxWidth = std::fabs(dH * ((dXMax - dXMin) - dH * std::fabs(dSin)) /
                                (dH * std::fabs(dCos)));
    else
        m_dBoxWidth = std::fabs(dH * ((dYMax - dYMin) - dH * std::fabs(dCos)) /
                                (dH * std::fabs(dSin)));

    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

/************************************************************************/
/*                              Collection                              */
/************************************************************************/

namespace
{
int ReadPartHeader(TABMAPCoordBlock *poCoordBlock, bool bCompr,
                   int32_t nOrgX, int32_t nOrgY, int32_t anVals[6])
{
    const uint32_t nErrors = QOXGetErrorCounter();
    for (int i = 0; i < 6; i++)
    {
        if (bCompr)
        {
            int32_t n = poCoordBlock->ReadInt16();
            TABAddClamped(n, (i % 2) == 0 ? nOrgX : nOrgY);
            anVals[i] = n;
        }
        else
        {
            anVals[i] = poCoordBlock->ReadInt32();
        }
    }
    return QOXGetErrorCounter() != nErrors ? -1 : 0;
}
}  // namespace

int TABCollection::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                           TABMAPObjHdr *poObjHdr,
                                           bool bCoordBlockDataOnly,
                                           TABMAPCoordBlock **ppoCoordBlock)
{
    m_nObjType = poObjHdr->m_nType;
    const int nType = m_nObjType;
    if (nType != TAB_GEOM_COLLECTION_C && nType != TAB_GEOM_COLLECTION &&
        nType != TAB_GEOM_V800_COLLECTION_C &&
        nType != TAB_GEOM_V800_COLLECTION)
    {
        ReportUnsupportedType(nType);
        return -1;
    }
    auto *poHdr = static_cast<TABMAPObjCollection *>(poObjHdr);
    const bool bCompr = poHdr->IsCompressedType();
    const int nVersionShift =
        (nType == TAB_GEOM_V800_COLLECTION_C ||
         nType == TAB_GEOM_V800_COLLECTION)
            ? 15
            : 0;

    EmptyCollection();
    SetMBRFromHeader(this, poMapFile, poObjHdr);
    m_nOriginX = poHdr->m_nComprOrgX;
    m_nOriginY = poHdr->m_nComprOrgY;

    TABMAPCoordBlock *poCoordBlock =
        FetchCoordBlock(poMapFile, ppoCoordBlock, poHdr->m_nCoordBlockPtr);
    if (poCoordBlock == nullptr)
        return 0;
    poCoordBlock->SetCompressionOrigin(poHdr->m_nComprOrgX,
                                       poHdr->m_nComprOrgY);

    int32_t anVals[6] = {0, 0, 0, 0, 0, 0};
    if (poHdr->m_nNumRegSections > 0)
    {
        if (ReadPartHeader(poCoordBlock, bCompr, poHdr->m_nComprOrgX,
                           poHdr->m_nComprOrgY, anVals) != 0)
            return -1;
        TABMAPObjPLine oPart;
        oPart.m_nType = (bCompr ? TAB_GEOM_V450_REGION_C : TAB_GEOM_V450_REGION) +
                        nVersionShift;
        oPart.m_nId = poHdr->m_nId;
        oPart.m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        oPart.m_numLineSections = poHdr->m_nNumRegSections;
        oPart.m_nPenId = poHdr->m_nRegionPenId;
        oPart.m_nBrushId = poHdr->m_nRegionBrushId;
        oPart.m_nComprOrgX = poHdr->m_nComprOrgX;
        oPart.m_nComprOrgY = poHdr->m_nComprOrgY;
        oPart.m_nLabelX = anVals[0];
        oPart.m_nLabelY = anVals[1];
        oPart.SetMBR(anVals[2], anVals[3], anVals[4], anVals[5]);

        auto *poRegion = new TABRegion(GetDefnRef());
        SetRegionDirectly(poRegion);
        if (poRegion->ReadGeometryFromMAPFile(poMapFile, &oPart,
                                              bCoordBlockDataOnly,
                                              &poCoordBlock) != 0)
            return -1;
    }
    if (poHdr->m_nNumPLineSections > 0)
    {
        if (poCoordBlock == nullptr ||
            ReadPartHeader(poCoordBlock, bCompr, poHdr->m_nComprOrgX,
                           poHdr->m_nComprOrgY, anVals) != 0)
            return -1;
        TABMAPObjPLine oPart;
        oPart.m_nType =
            (bCompr ? TAB_GEOM_V450_MULTIPLINE_C : TAB_GEOM_V450_MULTIPLINE) +
            nVersionShift;
        oPart.m_nId = poHdr->m_nId;
        oPart.m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        oPart.m_numLineSections = poHdr->m_nNumPLineSections;
        oPart.m_nPenId = poHdr->m_nPolylinePenId;
        oPart.m_nComprOrgX = poHdr->m_nComprOrgX;
        oPart.m_nComprOrgY = poHdr->m_nComprOrgY;
        oPart.m_nLabelX = anVals[0];
        oPart.m_nLabelY = anVals[1];
        oPart.SetMBR(anVals[2], anVals[3], anVals[4], anVals[5]);

        auto *poPolyline = new TABPolyline(GetDefnRef());
        SetPolylineDirectly(poPolyline);
        if (poPolyline->ReadGeometryFromMAPFile(poMapFile, &oPart,
                                                bCoordBlockDataOnly,
                                                &poCoordBlock) != 0)
            return -1;
    }
    if (poHdr->m_nNumMultiPoints > 0)
    {
        if (poCoordBlock == nullptr ||
            ReadPartHeader(poCoordBlock, bCompr, poHdr->m_nComprOrgX,
                           poHdr->m_nComprOrgY, anVals) != 0)
            return -1;
        TABMAPObjMultiPoint oPart;
        oPart.m_nType =
            (bCompr ? TAB_GEOM_MULTIPOINT_C : TAB_GEOM_MULTIPOINT) +
            nVersionShift;
        oPart.m_nId = poHdr->m_nId;
        oPart.m_nCoordBlockPtr = poCoordBlock->GetCurAddress();
        oPart.m_nNumPoints = poHdr->m_nNumMultiPoints;
        oPart.m_nSymbolId = poHdr->m_nMultiPointSymbolId;
        oPart.m_nComprOrgX = poHdr->m_nComprOrgX;
        oPart.m_nComprOrgY = poHdr->m_nComprOrgY;
        oPart.m_nLabelX = anVals[0];
        oPart.m_nLabelY = anVals[1];
        oPart.SetMBR(anVals[2], anVals[3], anVals[4], anVals[5]);

        auto *poMultiPoint = new TABMultiPoint(GetDefnRef());
        SetMultiPointDirectly(poMultiPoint);
        if (poMultiPoint->ReadGeometryFromMAPFile(poMapFile, &oPart,
                                                  bCoordBlockDataOnly,
                                                  &poCoordBlock) != 0)
            return -1;
    }

    SyncGeometryCollection(true, true, true);
    if (ppoCoordBlock != nullptr)
        *ppoCoordBlock = poCoordBlock;
    return 0;
}

/************************************************************************/
/*                            Debug feature                             */
/************************************************************************/

int TABDebugFeature::ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                             TABMAPObjHdr *poObjHdr,
                                             bool /* bCoordBlockDataOnly */,
                                             TABMAPCoordBlock ** /* ppo */)
{
    m_nObjType = poObjHdr->m_nType;
    TABMAPObjectBlock *poObjBlock = poMapFile->GetCurObjBlock();
    TABMAPHeaderBlock *poHeader = poMapFile->GetHeaderBlock();
    if (poObjBlock == nullptr || poHeader == nullptr)
        return -1;

    if (poHeader->ObjectHasCoordData(m_nObjType))
    {
        m_nCoordDataPtr = poObjBlock->ReadInt32();
        m_nCoordDataSize = poObjBlock->ReadInt32();
    }
    else
    {
        m_nCoordDataPtr = -1;
        m_nCoordDataSize = 0;
    }

    m_nObjSize = poHeader->ObjectRecordSize(m_nObjType);
    if (m_nObjSize > 0)
    {
        poObjBlock->GotoByteRel(-5);
        poObjBlock->ReadBytes(std::min(m_nObjSize, 512), m_abyObject);
    }
    return 0;
}
