/*
 * mitab_feature.cpp: the MapInfo feature family: construction, the class
 * for an object type code, cloning, rectangles, the class accessors, label
 * centres, collection parts and the debug dumps.
 */
#include "mitab.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace
{
/* Dumps print through the locale-independent formatter. */
void TABDumpPrintf(FILE *fpOut, QOX_FORMAT_STRING(const char *pszFmt), ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);

void TABDumpPrintf(FILE *fpOut, const char *pszFmt, ...)
{
    va_list args;
    va_start(args, pszFmt);
    char *pszText = nullptr;
    if (QOXVASPrintf(&pszText, pszFmt, args) >= 0 && pszText != nullptr)
        fputs(pszText, fpOut ? fpOut : stdout);
    VUQFree(pszText);
    va_end(args);
}

/* The angle reduced to [0, 360). */
double TABNormalizeAngle(double dAngle)
{
    double dResult = fmod(dAngle, 360.0);
    if (dResult < 0)
        dResult += 360.0;
    // fmod of a tiny negative angle plus 360 rounds to 360 itself.
    if (dResult >= 360.0)
        dResult = 0.0;
    return dResult;
}

bool TABIsFlat(const ZEKGeometry *poGeom, ZEKwkbGeometryType eType)
{
    return poGeom != nullptr &&
           ZEK_GT_Flatten(poGeom->getGeometryType()) == eType;
}

void TABDumpLineString(FILE *fpOut, const ZEKLineString *poLine,
                       bool bWithCount, const char *pszCountFmtPrefix)
{
    const int numPoints = poLine->getNumPoints();
    if (bWithCount)
        TABDumpPrintf(fpOut, "%s%d\n", pszCountFmtPrefix, numPoints);
    for (int i = 0; i < numPoints; i++)
        TABDumpPrintf(fpOut, "%.15g %.15g\n", poLine->getX(i),
                      poLine->getY(i));
}

/* "REGION n" and every ring; false after a report of a missing ring. */
bool TABDumpPolygonRings(FILE *fpOut, ZEKGeometry *poGeom,
                         const char *pszClassName)
{
    int numRingsTotal = 0;
    std::vector<const ZEKPolygon *> apoPolygons;
    if (TABIsFlat(poGeom, wkbPolygon))
        apoPolygons.push_back(poGeom->toPolygon());
    else if (TABIsFlat(poGeom, wkbMultiPolygon))
    {
        const auto poMulti = poGeom->toGeometryCollection();
        for (int i = 0; i < poMulti->getNumGeometries(); i++)
            apoPolygons.push_back(poMulti->getGeometryRef(i)->toPolygon());
    }
    for (const auto *poPoly : apoPolygons)
    {
        if (!poPoly->IsEmpty())
            numRingsTotal += poPoly->getNumInteriorRings() + 1;
    }
    TABDumpPrintf(fpOut, "REGION %d\n", numRingsTotal);
    for (const auto *poPoly : apoPolygons)
    {
        if (poPoly->IsEmpty())
            continue;
        const int numIntRings = poPoly->getNumInteriorRings();
        for (int iRing = -1; iRing < numIntRings; iRing++)
        {
            const ZEKLinearRing *poRing = iRing == -1
                                              ? poPoly->getExteriorRing()
                                              : poPoly->getInteriorRing(iRing);
            if (poRing == nullptr)
            {
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "%s: Object Geometry contains NULL rings!",
                         pszClassName);
                return false;
            }
            TABDumpLineString(fpOut, poRing, true, " ");
        }
    }
    return true;
}
}  // namespace

/************************************************************************/
/*                        Drawing-tool mix-ins                          */
/************************************************************************/

ITABFeaturePen::~ITABFeaturePen() = default;
ITABFeatureBrush::~ITABFeatureBrush() = default;
ITABFeatureFont::~ITABFeatureFont() = default;
ITABFeatureSymbol::~ITABFeatureSymbol() = default;

void ITABFeaturePen::DumpPenDef(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nPenDefIndex         = %d\n", m_nPenDefIndex);
    TABDumpPrintf(fpOut, "  m_sPenDef.nRefCount    = %d\n",
                  m_sPenDef.nRefCount);
    TABDumpPrintf(fpOut, "  m_sPenDef.nPixelWidth  = %u\n",
                  m_sPenDef.nPixelWidth);
    TABDumpPrintf(fpOut, "  m_sPenDef.nLinePattern = %u\n",
                  m_sPenDef.nLinePattern);
    TABDumpPrintf(fpOut, "  m_sPenDef.nPointWidth  = %d\n",
                  m_sPenDef.nPointWidth);
    TABDumpPrintf(fpOut, "  m_sPenDef.rgbColor     = 0x%6.6x (%d)\n",
                  m_sPenDef.rgbColor, m_sPenDef.rgbColor);
}

void ITABFeatureBrush::DumpBrushDef(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nBrushDefIndex         = %d\n",
                  m_nBrushDefIndex);
    TABDumpPrintf(fpOut, "  m_sBrushDef.nRefCount    = %d\n",
                  m_sBrushDef.nRefCount);
    TABDumpPrintf(fpOut, "  m_sBrushDef.nFillPattern = %d\n",
                  static_cast<int>(m_sBrushDef.nFillPattern));
    TABDumpPrintf(fpOut, "  m_sBrushDef.bTransparentFill = %d\n",
                  static_cast<int>(m_sBrushDef.bTransparentFill));
    TABDumpPrintf(fpOut, "  m_sBrushDef.rgbFGColor   = 0x%6.6x (%d)\n",
                  m_sBrushDef.rgbFGColor, m_sBrushDef.rgbFGColor);
    TABDumpPrintf(fpOut, "  m_sBrushDef.rgbBGColor   = 0x%6.6x (%d)\n",
                  m_sBrushDef.rgbBGColor, m_sBrushDef.rgbBGColor);
}

void ITABFeatureFont::SetFontName(const char *pszName)
{
    strncpy(m_sFontDef.szFontName, pszName ? pszName : "", 32);
    m_sFontDef.szFontName[32] = '\0';
}

void ITABFeatureFont::DumpFontDef(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nFontDefIndex       = %d\n", m_nFontDefIndex);
    TABDumpPrintf(fpOut, "  m_sFontDef.nRefCount  = %d\n",
                  m_sFontDef.nRefCount);
    TABDumpPrintf(fpOut, "  m_sFontDef.szFontName = '%s'\n",
                  m_sFontDef.szFontName);
}

void ITABFeatureSymbol::DumpSymbolDef(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nSymbolDefIndex       = %d\n",
                  m_nSymbolDefIndex);
    TABDumpPrintf(fpOut, "  m_sSymbolDef.nRefCount  = %d\n",
                  m_sSymbolDef.nRefCount);
    TABDumpPrintf(fpOut, "  m_sSymbolDef.nSymbolNo  = %d\n",
                  m_sSymbolDef.nSymbolNo);
    TABDumpPrintf(fpOut, "  m_sSymbolDef.nPointSize = %d\n",
                  m_sSymbolDef.nPointSize);
    TABDumpPrintf(fpOut, "  m_sSymbolDef._unknown_  = %d\n",
                  static_cast<int>(m_sSymbolDef._unknown_));
    TABDumpPrintf(fpOut, "  m_sSymbolDef.rgbColor   = 0x%6.6x (%d)\n",
                  m_sSymbolDef.rgbColor, m_sSymbolDef.rgbColor);
}

/************************************************************************/
/*                             TABFeature                               */
/************************************************************************/

TABFeature::TABFeature(ZEKFeatureDefn *poDefnIn) : ZEKFeature(poDefnIn)
{
}

TABFeature::~TABFeature() = default;

TABFeature *TABFeature::NewForMapInfoType(int nMapInfoType,
                                          ZEKFeatureDefn *poDefn)
{
    switch (nMapInfoType)
    {
        case 0:
            return new TABFeature(poDefn);
        case 1:
        case 2:
            return new TABPoint(poDefn);
        case 4:
        case 5:
        case 7:
        case 8:
        case 37:
        case 38:
        case 49:
        case 50:
        case 64:
        case 65:
            return new TABPolyline(poDefn);
        case 10:
        case 11:
            return new TABArc(poDefn);
        case 13:
        case 14:
        case 46:
        case 47:
        case 61:
        case 62:
            return new TABRegion(poDefn);
        case 16:
        case 17:
            return new TABText(poDefn);
        case 19:
        case 20:
        case 22:
        case 23:
            return new TABRectangle(poDefn);
        case 25:
        case 26:
            return new TABEllipse(poDefn);
        case 40:
        case 41:
            return new TABFontPoint(poDefn);
        case 43:
        case 44:
            return new TABCustomPoint(poDefn);
        case 52:
        case 53:
        case 67:
        case 68:
            return new TABMultiPoint(poDefn);
        case 55:
        case 56:
        case 70:
        case 71:
            return new TABCollection(poDefn);
        default:
            QOXError(
                QE_Warning,
                static_cast<QOXErrorNum>(TAB_WarningFeatureTypeNotSupported),
                "Unsupported object type %d (0x%2.2x).  Feature will be "
                "returned with NONE geometry.",
                nMapInfoType, nMapInfoType);
            return new TABFeature(poDefn);
    }
}

void TABFeature::CopyBaseTo(TABFeature *poDestFeature) const
{
    if (poDestFeature->GetDefnRef() == GetDefnRef())
    {
        for (int i = 0; i < GetFieldCount(); i++)
            poDestFeature->SetField(i, GetRawFieldRef(i));
    }
    poDestFeature->SetGeometry(GetGeometryRef());
    poDestFeature->SetMBR(m_dMinX, m_dMinY, m_dMaxX, m_dMaxY);
    poDestFeature->SetIntMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
}

TABFeature *TABFeature::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABFeature *poNew = new TABFeature(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    return poNew;
}

int TABFeature::ChooseMapInfoType(TABMAPFile * /* poMapFile */)
{
    m_nObjType = 0;
    return m_nObjType;
}

void TABFeature::SetMBR(double x1, double y1, double x2, double y2)
{
    m_dMinX = std::min(x1, x2);
    m_dMinY = std::min(y1, y2);
    m_dMaxX = std::max(x1, x2);
    m_dMaxY = std::max(y1, y2);
}

void TABFeature::GetMBR(double &dXMin, double &dYMin, double &dXMax,
                        double &dYMax) const
{
    dXMin = m_dMinX;
    dYMin = m_dMinY;
    dXMax = m_dMaxX;
    dYMax = m_dMaxY;
}

void TABFeature::SetIntMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                           int32_t nYMax)
{
    m_nMinX = nXMin;
    m_nMinY = nYMin;
    m_nMaxX = nXMax;
    m_nMaxY = nYMax;
}

void TABFeature::GetIntMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                           int32_t &nYMax) const
{
    nXMin = m_nMinX;
    nYMin = m_nMinY;
    nXMax = m_nMaxX;
    nYMax = m_nMaxY;
}

void TABFeature::SetCoordTypeAndOrigin(int nObjType, bool bCompressed,
                                       int32_t nOrgX, int32_t nOrgY,
                                       int32_t nXMin, int32_t nYMin,
                                       int32_t nXMax, int32_t nYMax)
{
    m_nObjType = nObjType;
    if (bCompressed && nObjType % 3 == 2)
        m_nObjType = nObjType - 1;
    else if (!bCompressed && nObjType % 3 == 1)
        m_nObjType = nObjType + 1;
    m_nOriginX = nOrgX;
    m_nOriginY = nOrgY;
    SetIntMBR(nXMin, nYMin, nXMax, nYMax);
}

void TABFeature::ReportInvalidGeometry() const
{
    QOXError(QE_Failure, QOXE_AssertFailed,
             "%s: Missing or Invalid Geometry!", ReportName());
}

void TABFeature::DumpAttributes(FILE *fpOut)
{
    for (int i = 0; i < GetFieldCount(); i++)
    {
        const ZEKFieldDefn *poFDefn = GetFieldDefnRef(i);
        TABDumpPrintf(fpOut, "  %s (%s) = %s\n", poFDefn->GetNameRef(),
                      ZEKFieldDefn::GetFieldTypeName(poFDefn->GetType()),
                      GetFieldAsString(i));
    }
    fflush(fpOut ? fpOut : stdout);
}

bool TABFeature::DumpGeometryLines(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "NONE\n");
    return true;
}

void TABFeature::DumpGeometry(FILE *fpOut)
{
    DumpGeometryLines(fpOut);
    fflush(fpOut ? fpOut : stdout);
}

/************************************************************************/
/*                          Points                                      */
/************************************************************************/

TABPoint::TABPoint(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABPoint::~TABPoint() = default;

TABFeature *TABPoint::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABPoint *poNew = new TABPoint(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sSymbolDef = m_sSymbolDef;
    return poNew;
}

double TABPoint::GetX()
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPoint))
    {
        ReportInvalidGeometry();
        return 0.0;
    }
    return poGeom->toPoint()->getX();
}

double TABPoint::GetY()
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPoint))
    {
        ReportInvalidGeometry();
        return 0.0;
    }
    return poGeom->toPoint()->getY();
}

bool TABPoint::DumpGeometryLines(FILE *fpOut)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPoint))
    {
        ReportInvalidGeometry();
        return false;
    }
    const ZEKPoint *poPoint = poGeom->toPoint();
    TABDumpPrintf(fpOut, "POINT %.15g %.15g\n", poPoint->getX(),
                  poPoint->getY());
    DumpSymbolDef(fpOut);
    DumpPointExtras(fpOut);
    return true;
}

TABFontPoint::TABFontPoint(ZEKFeatureDefn *poDefnIn) : TABPoint(poDefnIn)
{
}
TABFontPoint::~TABFontPoint() = default;

void TABFontPoint::SetSymbolAngle(double dAngle)
{
    m_dAngle = TABNormalizeAngle(dAngle);
}

TABFeature *TABFontPoint::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABFontPoint *poNew =
        new TABFontPoint(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sSymbolDef = m_sSymbolDef;
    poNew->m_sFontDef = m_sFontDef;
    poNew->m_nFontStyle = m_nFontStyle;
    poNew->SetSymbolAngle(m_dAngle);
    return poNew;
}

void TABFontPoint::DumpPointExtras(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nFontStyle     = 0x%2.2x (%d)\n", m_nFontStyle,
                  m_nFontStyle);
    DumpFontDef(fpOut);
}

TABCustomPoint::TABCustomPoint(ZEKFeatureDefn *poDefnIn) : TABPoint(poDefnIn)
{
}
TABCustomPoint::~TABCustomPoint() = default;

TABFeature *TABCustomPoint::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABCustomPoint *poNew =
        new TABCustomPoint(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sSymbolDef = m_sSymbolDef;
    poNew->m_sFontDef = m_sFontDef;
    poNew->m_nCustomStyle = m_nCustomStyle;
    return poNew;
}

void TABCustomPoint::DumpPointExtras(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "  m_nUnknown_      = 0x%2.2x (%d)\n", m_nUnknown_,
                  m_nUnknown_);
    TABDumpPrintf(fpOut, "  m_nCustomStyle   = 0x%2.2x (%d)\n",
                  m_nCustomStyle, m_nCustomStyle);
    DumpFontDef(fpOut);
}

/************************************************************************/
/*                           TABMultiPoint                              */
/************************************************************************/

TABMultiPoint::TABMultiPoint(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABMultiPoint::~TABMultiPoint() = default;

TABFeature *TABMultiPoint::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABMultiPoint *poNew =
        new TABMultiPoint(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sSymbolDef = m_sSymbolDef;
    poNew->m_bHasCenter = m_bHasCenter;
    poNew->m_dLabelX = m_dLabelX;
    poNew->m_dLabelY = m_dLabelY;
    return poNew;
}

int TABMultiPoint::GetNumPoints()
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbMultiPoint))
    {
        ReportInvalidGeometry();
        return 0;
    }
    return poGeom->toMultiPoint()->getNumGeometries();
}

int TABMultiPoint::GetXY(int i, double &dX, double &dY)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbMultiPoint))
    {
        ReportInvalidGeometry();
        dX = 0.0;
        dY = 0.0;
        return -1;
    }
    const ZEKMultiPoint *poMulti = poGeom->toMultiPoint();
    if (i >= 0 && i < poMulti->getNumGeometries())
    {
        const ZEKGeometry *poMember = poMulti->getGeometryRef(i);
        if (TABIsFlat(poMember, wkbPoint))
        {
            dX = poMember->toPoint()->getX();
            dY = poMember->toPoint()->getY();
        }
    }
    return 0;
}

int TABMultiPoint::GetCenter(double &dX, double &dY)
{
    if (!m_bHasCenter)
    {
        const ZEKGeometry *poGeom = GetGeometryRef();
        if (!TABIsFlat(poGeom, wkbMultiPoint))
        {
            ReportInvalidGeometry();
            return -1;
        }
        const ZEKMultiPoint *poMulti = poGeom->toMultiPoint();
        if (poMulti->getNumGeometries() < 1)
            return -1;
        const ZEKPoint *poPoint = poMulti->getGeometryRef(0);
        if (poPoint == nullptr)
            return -1;
        m_dLabelX = poPoint->getX();
        m_dLabelY = poPoint->getY();
        m_bHasCenter = true;
    }
    dX = m_dLabelX;
    dY = m_dLabelY;
    return 0;
}

void TABMultiPoint::SetCenter(double dX, double dY)
{
    m_dLabelX = dX;
    m_dLabelY = dY;
    m_bHasCenter = true;
}

namespace
{
/* The members of a multipoint; false after the report of a member that is
 * not a point. */
bool TABDumpMultiPointMembers(FILE *fpOut, const ZEKMultiPoint *poMulti)
{
    const int numPoints = poMulti->getNumGeometries();
    TABDumpPrintf(fpOut, "MULTIPOINT %d\n", numPoints);
    for (int i = 0; i < numPoints; i++)
    {
        const ZEKGeometry *poMember = poMulti->getGeometryRef(i);
        if (!TABIsFlat(poMember, wkbPoint))
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABMultiPoint: Invalid Geometry, expecting ZEKPoint!");
            return false;
        }
        TABDumpPrintf(fpOut, "  %.15g %.15g\n", poMember->toPoint()->getX(),
                      poMember->toPoint()->getY());
    }
    return true;
}
}  // namespace

bool TABMultiPoint::DumpGeometryLines(FILE *fpOut)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbMultiPoint))
    {
        ReportInvalidGeometry();
        return false;
    }
    if (!TABDumpMultiPointMembers(fpOut, poGeom->toMultiPoint()))
        return false;
    DumpSymbolDef(fpOut);
    if (m_bHasCenter)
        TABDumpPrintf(fpOut, "Center %.15g %.15g\n", m_dLabelX, m_dLabelY);
    return true;
}

/************************************************************************/
/*                            TABPolyline                               */
/************************************************************************/

TABPolyline::TABPolyline(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABPolyline::~TABPolyline() = default;

TABFeature *TABPolyline::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABPolyline *poNew = new TABPolyline(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->m_bSmoothed = m_bSmoothed;
    poNew->m_bHasCenter = m_bHasCenter;
    poNew->m_dLabelX = m_dLabelX;
    poNew->m_dLabelY = m_dLabelY;
    return poNew;
}

int TABPolyline::GetNumParts()
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (TABIsFlat(poGeom, wkbLineString))
        return 1;
    if (TABIsFlat(poGeom, wkbMultiLineString))
        return poGeom->toGeometryCollection()->getNumGeometries();
    return 0;
}

ZEKLineString *TABPolyline::GetPartRef(int nPartIndex)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (TABIsFlat(poGeom, wkbLineString) && nPartIndex == 0)
        return poGeom->toLineString();
    if (TABIsFlat(poGeom, wkbMultiLineString))
    {
        ZEKGeometryCollection *poMulti = poGeom->toGeometryCollection();
        if (nPartIndex >= 0 && nPartIndex < poMulti->getNumGeometries())
        {
            ZEKGeometry *poPart = poMulti->getGeometryRef(nPartIndex);
            if (TABIsFlat(poPart, wkbLineString))
                return poPart->toLineString();
        }
    }
    return nullptr;
}

int TABPolyline::GetCenter(double &dX, double &dY)
{
    if (!m_bHasCenter)
    {
        ZEKGeometry *poGeom = GetGeometryRef();
        const ZEKLineString *poLine = nullptr;
        if (TABIsFlat(poGeom, wkbLineString))
            poLine = poGeom->toLineString();
        else if (TABIsFlat(poGeom, wkbMultiLineString))
        {
            ZEKGeometryCollection *poMulti = poGeom->toGeometryCollection();
            if (poMulti->getNumGeometries() > 0 &&
                TABIsFlat(poMulti->getGeometryRef(0), wkbLineString))
                poLine = poMulti->getGeometryRef(0)->toLineString();
        }
        if (poLine == nullptr || poLine->getNumPoints() < 1)
            return -1;
        const int n = poLine->getNumPoints();
        const int m = n / 2;
        if (n % 2 == 1)
        {
            m_dLabelX = poLine->getX(m);
            m_dLabelY = poLine->getY(m);
        }
        else
        {
            m_dLabelX = (poLine->getX(m - 1) + poLine->getX(m)) / 2.0;
            m_dLabelY = (poLine->getY(m - 1) + poLine->getY(m)) / 2.0;
        }
        m_bHasCenter = true;
    }
    dX = m_dLabelX;
    dY = m_dLabelY;
    return 0;
}

void TABPolyline::SetCenter(double dX, double dY)
{
    m_dLabelX = dX;
    m_dLabelY = dY;
    m_bHasCenter = true;
}

namespace
{
/* A line string or multi line string as PLINE lines; false after a
 * report. */
bool TABDumpPolylineGeometry(FILE *fpOut, ZEKGeometry *poGeom,
                             const char *pszClassName)
{
    if (TABIsFlat(poGeom, wkbLineString))
    {
        TABDumpLineString(fpOut, poGeom->toLineString(), true, "PLINE ");
        return true;
    }
    if (TABIsFlat(poGeom, wkbMultiLineString))
    {
        ZEKGeometryCollection *poMulti = poGeom->toGeometryCollection();
        const int numLines = poMulti->getNumGeometries();
        TABDumpPrintf(fpOut, "PLINE MULTIPLE %d\n", numLines);
        for (int i = 0; i < numLines; i++)
        {
            ZEKGeometry *poPart = poMulti->getGeometryRef(i);
            if (!TABIsFlat(poPart, wkbLineString))
            {
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "TABPolyline: Object contains an invalid Geometry!");
                return false;
            }
            TABDumpLineString(fpOut, poPart->toLineString(), true, " ");
        }
        return true;
    }
    QOXError(QE_Failure, QOXE_AssertFailed,
             "%s: Missing or Invalid Geometry!", pszClassName);
    return false;
}
}  // namespace

bool TABPolyline::DumpGeometryLines(FILE *fpOut)
{
    if (!TABDumpPolylineGeometry(fpOut, GetGeometryRef(), ReportName()))
        return false;
    if (m_bHasCenter)
        TABDumpPrintf(fpOut, "Center %.15g %.15g\n", m_dLabelX, m_dLabelY);
    DumpPenDef(fpOut);
    return true;
}

/************************************************************************/
/*                               TABArc                                 */
/************************************************************************/

TABArc::TABArc(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABArc::~TABArc() = default;

void TABArc::SetStartAngle(double dAngle)
{
    m_dAngleFrom = TABNormalizeAngle(dAngle);
}

void TABArc::SetEndAngle(double dAngle)
{
    m_dAngleTo = TABNormalizeAngle(dAngle);
}

TABFeature *TABArc::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABArc *poNew = new TABArc(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->SetStartAngle(m_dAngleFrom);
    poNew->SetEndAngle(m_dAngleTo);
    poNew->m_dLabelX = m_dLabelX;
    poNew->m_dLabelY = m_dLabelY;
    poNew->m_dRadiusX = m_dRadiusX;
    poNew->m_dRadiusY = m_dRadiusY;
    return poNew;
}

bool TABArc::DumpGeometryLines(FILE *fpOut)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbLineString))
    {
        ReportInvalidGeometry();
        return false;
    }
    TABDumpPrintf(fpOut, "(ARC %.15g %.15g %.15g %.15g   %d %d)\n",
                  m_dLabelX - m_dRadiusX, m_dLabelY - m_dRadiusY,
                  m_dLabelX + m_dRadiusX, m_dLabelY + m_dRadiusY,
                  static_cast<int>(m_dAngleFrom), static_cast<int>(m_dAngleTo));
    TABDumpLineString(fpOut, poGeom->toLineString(), true, "PLINE ");
    DumpPenDef(fpOut);
    return true;
}

/************************************************************************/
/*                              TABRegion                               */
/************************************************************************/

TABRegion::TABRegion(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABRegion::~TABRegion() = default;

TABFeature *TABRegion::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABRegion *poNew = new TABRegion(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->m_sBrushDef = m_sBrushDef;
    poNew->m_bSmoothed = m_bSmoothed;
    poNew->m_bHasCenter = m_bHasCenter;
    poNew->m_dLabelX = m_dLabelX;
    poNew->m_dLabelY = m_dLabelY;
    return poNew;
}

namespace
{
/* The polygons of a polygon or multipolygon geometry, in order. */
std::vector<ZEKPolygon *> TABRegionPolygons(ZEKGeometry *poGeom)
{
    std::vector<ZEKPolygon *> apoPolygons;
    if (TABIsFlat(poGeom, wkbPolygon))
        apoPolygons.push_back(poGeom->toPolygon());
    else if (TABIsFlat(poGeom, wkbMultiPolygon))
    {
        ZEKGeometryCollection *poMulti = poGeom->toGeometryCollection();
        for (int i = 0; i < poMulti->getNumGeometries(); i++)
        {
            ZEKGeometry *poPart = poMulti->getGeometryRef(i);
            if (TABIsFlat(poPart, wkbPolygon))
                apoPolygons.push_back(poPart->toPolygon());
        }
    }
    return apoPolygons;
}
}  // namespace

int TABRegion::GetNumRings()
{
    int numRings = 0;
    for (ZEKPolygon *poPoly : TABRegionPolygons(GetGeometryRef()))
    {
        if (poPoly->getExteriorRing() != nullptr)
            numRings += poPoly->getNumInteriorRings() + 1;
    }
    return numRings;
}

ZEKLinearRing *TABRegion::GetRingRef(int nRequestedRingIndex)
{
    if (nRequestedRingIndex < 0)
        return nullptr;
    int iFirst = 0;
    for (ZEKPolygon *poPoly : TABRegionPolygons(GetGeometryRef()))
    {
        if (poPoly->getExteriorRing() == nullptr)
            continue;
        const int numRings = poPoly->getNumInteriorRings() + 1;
        if (nRequestedRingIndex < iFirst + numRings)
        {
            const int iRing = nRequestedRingIndex - iFirst;
            return iRing == 0 ? poPoly->getExteriorRing()
                              : poPoly->getInteriorRing(iRing - 1);
        }
        iFirst += numRings;
    }
    return nullptr;
}

bool TABRegion::IsInteriorRing(int nRequestedRingIndex)
{
    if (nRequestedRingIndex < 0)
        return false;
    int iFirst = 0;
    for (ZEKPolygon *poPoly : TABRegionPolygons(GetGeometryRef()))
    {
        if (poPoly->getExteriorRing() == nullptr)
            continue;
        const int numRings = poPoly->getNumInteriorRings() + 1;
        if (nRequestedRingIndex < iFirst + numRings)
            return nRequestedRingIndex != iFirst;
        iFirst += numRings;
    }
    return false;
}

int TABRegion::GetCenter(double &dX, double &dY)
{
    if (!m_bHasCenter)
    {
        ZEKGeometry *poGeom = GetGeometryRef();
        if (poGeom == nullptr)
            return -1;

        const ZEKPolygon *poPolygon = nullptr;
        if (TABIsFlat(poGeom, wkbPolygon))
            poPolygon = poGeom->toPolygon();
        else if (TABIsFlat(poGeom, wkbMultiPolygon))
        {
            ZEKGeometryCollection *poMulti = poGeom->toGeometryCollection();
            if (poMulti->getNumGeometries() > 0 &&
                TABIsFlat(poMulti->getGeometryRef(0), wkbPolygon))
                poPolygon = poMulti->getGeometryRef(0)->toPolygon();
        }

        double dLabelX = 0.0;
        double dLabelY = 0.0;
        if (poPolygon == nullptr ||
            TABPolygonLabelPoint(poPolygon, dLabelX, dLabelY) != 0)
        {
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            dLabelX = (sEnv.MinX + sEnv.MaxX) / 2.0;
            dLabelY = (sEnv.MinY + sEnv.MaxY) / 2.0;
        }
        m_dLabelX = dLabelX;
        m_dLabelY = dLabelY;
        m_bHasCenter = true;
    }
    dX = m_dLabelX;
    dY = m_dLabelY;
    return 0;
}

void TABRegion::SetCenter(double dX, double dY)
{
    m_dLabelX = dX;
    m_dLabelY = dY;
    m_bHasCenter = true;
}

bool TABRegion::DumpGeometryLines(FILE *fpOut)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPolygon) && !TABIsFlat(poGeom, wkbMultiPolygon))
    {
        ReportInvalidGeometry();
        return false;
    }
    if (!TABDumpPolygonRings(fpOut, poGeom, ReportName()))
        return false;
    if (m_bHasCenter)
        TABDumpPrintf(fpOut, "Center %.15g %.15g\n", m_dLabelX, m_dLabelY);
    DumpPenDef(fpOut);
    DumpBrushDef(fpOut);
    return true;
}

/************************************************************************/
/*                      TABRectangle and TABEllipse                     */
/************************************************************************/

TABRectangle::TABRectangle(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABRectangle::~TABRectangle() = default;

TABFeature *TABRectangle::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABRectangle *poNew =
        new TABRectangle(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->m_sBrushDef = m_sBrushDef;
    poNew->m_bRounded = m_bRounded;
    poNew->m_dCornerXRadius = m_dCornerXRadius;
    poNew->m_dCornerYRadius = m_dCornerYRadius;
    return poNew;
}

bool TABRectangle::DumpGeometryLines(FILE *fpOut)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPolygon))
    {
        ReportInvalidGeometry();
        return false;
    }
    if (m_bRounded)
        TABDumpPrintf(fpOut, "(ROUNDRECT %.15g %.15g %.15g %.15g    %.15g %.15g)\n",
                      m_dMinX, m_dMinY, m_dMaxX, m_dMaxY, m_dCornerXRadius,
                      m_dCornerYRadius);
    else
        TABDumpPrintf(fpOut, "(RECT %.15g %.15g %.15g %.15g)\n", m_dMinX,
                      m_dMinY, m_dMaxX, m_dMaxY);
    if (!TABDumpPolygonRings(fpOut, poGeom, ReportName()))
        return false;
    DumpPenDef(fpOut);
    DumpBrushDef(fpOut);
    return true;
}

TABEllipse::TABEllipse(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}
TABEllipse::~TABEllipse() = default;

TABFeature *TABEllipse::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABEllipse *poNew = new TABEllipse(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->m_sBrushDef = m_sBrushDef;
    poNew->m_dLabelX = m_dLabelX;
    poNew->m_dLabelY = m_dLabelY;
    poNew->m_dRadiusX = m_dRadiusX;
    poNew->m_dRadiusY = m_dRadiusY;
    return poNew;
}

bool TABEllipse::DumpGeometryLines(FILE *fpOut)
{
    ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPolygon))
    {
        ReportInvalidGeometry();
        return false;
    }
    TABDumpPrintf(fpOut, "(ELLIPSE %.15g %.15g %.15g %.15g)\n", m_dMinX,
                  m_dMinY, m_dMaxX, m_dMaxY);
    if (!TABDumpPolygonRings(fpOut, poGeom, ReportName()))
        return false;
    DumpPenDef(fpOut);
    DumpBrushDef(fpOut);
    return true;
}

/************************************************************************/
/*                               TABText                                */
/************************************************************************/

TABText::TABText(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}

TABText::~TABText()
{
    VUQFree(m_pszString);
}

const char *TABText::GetTextString() const
{
    return m_pszString ? m_pszString : "";
}

void TABText::SetTextString(const char *pszStr)
{
    char *pszNew = QOXStrdup(pszStr ? pszStr : "");
    VUQFree(m_pszString);
    m_pszString = pszNew;
}

void TABText::SetTextAngle(double dAngle)
{
    m_dAngle = TABNormalizeAngle(dAngle);
    RefreshMBR();
}

void TABText::SetTextHeight(double dHeight)
{
    m_dHeight = dHeight;
    RefreshMBR();
}

double TABText::GetTextWidth()
{
    if (m_dBoxWidth == 0.0 && m_pszString != nullptr)
        m_dBoxWidth = 0.6 * m_dHeight * static_cast<double>(strlen(m_pszString));
    return m_dBoxWidth;
}

void TABText::SetTextWidth(double dWidth)
{
    m_dBoxWidth = dWidth;
    RefreshMBR();
}

TABTextAlign TABText::GetTextAlign() const
{
    if (m_nTextAlignment & 0x0200)
        return TABAlignCenter;
    if (m_nTextAlignment & 0x0400)
        return TABAlignRight;
    return TABAlignLeft;
}

void TABText::SetTextAlign(TABTextAlign eAlign)
{
    m_nTextAlignment = static_cast<int16_t>(m_nTextAlignment & 0xF9FF);
    if (eAlign == TABAlignCenter)
        m_nTextAlignment |= 0x0200;
    else if (eAlign == TABAlignRight)
        m_nTextAlignment |= 0x0400;
}

TABLineSpacing TABText::GetLineSpacing() const
{
    if (m_nTextAlignment & 0x0800)
        return TABSpacingOneAndHalf;
    if (m_nTextAlignment & 0x1000)
        return TABSpacingDouble;
    return TABSpacingSingle;
}

void TABText::SetLineSpacing(TABLineSpacing eSpacing)
{
    m_nTextAlignment = static_cast<int16_t>(m_nTextAlignment & 0xE7FF);
    if (eSpacing == TABSpacingOneAndHalf)
        m_nTextAlignment |= 0x0800;
    else if (eSpacing == TABSpacingDouble)
        m_nTextAlignment |= 0x1000;
}

TABLabelLine TABText::GetLabelLine() const
{
    if (m_nTextAlignment & 0x2000)
        return TABLabelLineSimple;
    if (m_nTextAlignment & 0x4000)
        return TABLabelLineArrow;
    return TABLabelLineNone;
}

void TABText::SetLabelLine(TABLabelLine eLine)
{
    m_nTextAlignment = static_cast<int16_t>(m_nTextAlignment & 0x9FFF);
    if (eLine == TABLabelLineSimple)
        m_nTextAlignment |= 0x2000;
    else if (eLine == TABLabelLineArrow)
        m_nTextAlignment |= 0x4000;
}

TABFeature *TABText::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABText *poNew = new TABText(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    poNew->m_sPenDef = m_sPenDef;
    poNew->m_sFontDef = m_sFontDef;
    poNew->SetTextString(GetTextString());
    poNew->SetTextAngle(m_dAngle);
    poNew->SetTextHeight(m_dHeight);
    poNew->SetTextWidth(GetTextWidth());
    poNew->m_nFontStyle = m_nFontStyle;
    poNew->m_rgbForeground = m_rgbForeground;
    poNew->m_rgbBackground = m_rgbBackground;
    poNew->m_rgbOutlineColor = m_rgbOutlineColor;
    poNew->m_rgbShadowColor = m_rgbShadowColor;
    poNew->SetTextAlign(GetTextAlign());
    poNew->SetLineSpacing(GetLineSpacing());
    poNew->SetLabelLine(TABLabelLineNone);
    return poNew;
}

bool TABText::DumpGeometryLines(FILE *fpOut)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!TABIsFlat(poGeom, wkbPoint))
    {
        ReportInvalidGeometry();
        return false;
    }
    const ZEKPoint *poPoint = poGeom->toPoint();
    TABDumpPrintf(fpOut, "TEXT \"%s\" %.15g %.15g\n", GetTextString(),
                  poPoint->getX(), poPoint->getY());
    TABDumpPrintf(fpOut, "  m_pszString = '%s'\n", GetTextString());
    TABDumpPrintf(fpOut, "  m_dAngle    = %.15g\n", m_dAngle);
    TABDumpPrintf(fpOut, "  m_dHeight   = %.15g\n", m_dHeight);
    TABDumpPrintf(fpOut, "  m_rgbForeground  = 0x%6.6x (%d)\n",
                  m_rgbForeground, m_rgbForeground);
    TABDumpPrintf(fpOut, "  m_rgbBackground  = 0x%6.6x (%d)\n",
                  m_rgbBackground, m_rgbBackground);
    TABDumpPrintf(fpOut, "  m_nTextAlignment = 0x%4.4x\n",
                  static_cast<unsigned>(m_nTextAlignment) & 0xffffU);
    TABDumpPrintf(fpOut, "  m_nFontStyle     = 0x%4.4x\n",
                  static_cast<unsigned>(m_nFontStyle) & 0xffffU);
    DumpPenDef(fpOut);
    DumpFontDef(fpOut);
    return true;
}

/************************************************************************/
/*                            TABCollection                             */
/************************************************************************/

TABCollection::TABCollection(ZEKFeatureDefn *poDefnIn) : TABFeature(poDefnIn)
{
}

TABCollection::~TABCollection()
{
    EmptyCollection();
}

void TABCollection::EmptyCollection()
{
    delete m_poRegionPart;
    m_poRegionPart = nullptr;
    delete m_poPolyline;
    m_poPolyline = nullptr;
    delete m_poMultiPoint;
    m_poMultiPoint = nullptr;
    SyncGeometryCollection(true, true, true);
}

int TABCollection::SyncGeometryCollection(bool bSyncRegion,
                                          bool bSyncPolyline,
                                          bool bSyncMultiPoint)
{
    ZEKGeometry *poThisGeom = GetGeometryRef();
    ZEKGeometryCollection *poCollection = nullptr;
    bool bNew = false;
    if (poThisGeom == nullptr)
    {
        poCollection = new ZEKGeometryCollection();
        bNew = true;
    }
    else if (TABIsFlat(poThisGeom, wkbGeometryCollection))
    {
        poCollection = poThisGeom->toGeometryCollection();
    }
    else
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABCollection: Invalid Geometry. Type must be "
                 "ZEKCollection.");
        return -1;
    }

    for (int i = poCollection->getNumGeometries() - 1; i >= 0; i--)
    {
        const ZEKwkbGeometryType eType = ZEK_GT_Flatten(
            poCollection->getGeometryRef(i)->getGeometryType());
        if ((bSyncRegion &&
             (eType == wkbPolygon || eType == wkbMultiPolygon)) ||
            (bSyncPolyline &&
             (eType == wkbLineString || eType == wkbMultiLineString)) ||
            (bSyncMultiPoint && eType == wkbMultiPoint))
        {
            poCollection->removeGeometry(i);
        }
    }

    if (bSyncRegion && m_poRegionPart && m_poRegionPart->GetGeometryRef())
        poCollection->addGeometry(m_poRegionPart->GetGeometryRef());
    if (bSyncPolyline && m_poPolyline && m_poPolyline->GetGeometryRef())
        poCollection->addGeometry(m_poPolyline->GetGeometryRef());
    if (bSyncMultiPoint && m_poMultiPoint && m_poMultiPoint->GetGeometryRef())
        poCollection->addGeometry(m_poMultiPoint->GetGeometryRef());

    if (bNew)
        SetGeometryDirectly(poCollection);
    return 0;
}

int TABCollection::SetRegionDirectly(TABRegion *poRegion)
{
    if (m_poRegionPart != poRegion)
        delete m_poRegionPart;
    m_poRegionPart = poRegion;
    return SyncGeometryCollection(true, false, false);
}

int TABCollection::SetPolylineDirectly(TABPolyline *poPolyline)
{
    if (m_poPolyline != poPolyline)
        delete m_poPolyline;
    m_poPolyline = poPolyline;
    return SyncGeometryCollection(false, true, false);
}

int TABCollection::SetMultiPointDirectly(TABMultiPoint *poMultiPoint)
{
    if (m_poMultiPoint != poMultiPoint)
        delete m_poMultiPoint;
    m_poMultiPoint = poMultiPoint;
    return SyncGeometryCollection(false, false, true);
}

TABFeature *TABCollection::CopyFeature(ZEKFeatureDefn *poNewDefn)
{
    TABCollection *poNew =
        new TABCollection(poNewDefn ? poNewDefn : GetDefnRef());
    CopyBaseTo(poNew);
    // Each part keeps its own definition.
    if (m_poRegionPart)
        poNew->SetRegionDirectly(
            static_cast<TABRegion *>(m_poRegionPart->CopyFeature()));
    if (m_poPolyline)
        poNew->SetPolylineDirectly(
            static_cast<TABPolyline *>(m_poPolyline->CopyFeature()));
    if (m_poMultiPoint)
        poNew->SetMultiPointDirectly(
            static_cast<TABMultiPoint *>(m_poMultiPoint->CopyFeature()));
    return poNew;
}

bool TABCollection::DumpGeometryLines(FILE *fpOut)
{
    const int numParts = (m_poRegionPart ? 1 : 0) + (m_poPolyline ? 1 : 0) +
                         (m_poMultiPoint ? 1 : 0);
    TABDumpPrintf(fpOut, "COLLECTION %d\n", numParts);
    if (m_poRegionPart)
        m_poRegionPart->DumpGeometry(fpOut);
    if (m_poPolyline)
        m_poPolyline->DumpGeometry(fpOut);
    if (m_poMultiPoint)
    {
        const ZEKGeometry *poGeom = m_poMultiPoint->GetGeometryRef();
        if (!TABIsFlat(poGeom, wkbMultiPoint))
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABMultiPoint: Missing or Invalid Geometry!");
            return false;
        }
        if (!TABDumpMultiPointMembers(fpOut, poGeom->toMultiPoint()))
            return false;
    }
    DumpSymbolDef(fpOut);
    return true;
}

/************************************************************************/
/*                           TABDebugFeature                            */
/************************************************************************/

TABDebugFeature::TABDebugFeature(ZEKFeatureDefn *poDefnIn)
    : TABFeature(poDefnIn)
{
}
TABDebugFeature::~TABDebugFeature() = default;

bool TABDebugFeature::DumpGeometryLines(FILE *fpOut)
{
    TABDumpPrintf(fpOut, "----- TABDebugFeature (type = 0x%2.2x) -----\n",
                  GetMapInfoType());
    TABDumpPrintf(fpOut, "  Object size: %d bytes\n", m_nObjSize);
    TABDumpPrintf(fpOut, "  m_nCoordDataPtr  = %d\n", m_nCoordDataPtr);
    TABDumpPrintf(fpOut, "  m_nCoordDataSize = %d\n", m_nCoordDataSize);
    TABDumpPrintf(fpOut, "  ");
    const int nBytes =
        std::max(0, std::min(m_nObjSize, static_cast<int>(sizeof(m_abyObject))));
    for (int i = 0; i < nBytes; i++)
        TABDumpPrintf(fpOut, " %2.2x", m_abyObject[i]);
    TABDumpPrintf(fpOut, "  \n");
    return true;
}
