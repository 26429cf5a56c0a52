/*
 * mitab_feature_mif.cpp: each feature class read from and written to the
 * object clauses of a MIF file, and the attribute values of a feature read
 * from and written to its MID record.
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr double MIF_PI = 3.14159265358979323846;
/* Vertex and section arrays start at most this large and grow to the
 * announced count only when the data really reaches it. */
constexpr int MIF_FIRST_ALLOC = 100000;

/* An owned string list. */
class MIFTokens
{
    char **m_papsz;

  public:
    MIFTokens(const char *pszLine, const char *pszDelims)
        : m_papsz(QSLTokenizeString2(pszLine ? pszLine : "", pszDelims,
                                     QSLT_HONOUR_QUOTES))
    {
    }
    ~MIFTokens()
    {
        QSLDestroy(m_papsz);
    }
    MIFTokens(const MIFTokens &) = delete;
    MIFTokens &operator=(const MIFTokens &) = delete;

    int Count() const
    {
        return QSLCount(m_papsz);
    }
    const char *operator[](int i) const
    {
        return m_papsz[i];
    }
};

constexpr const char *MIF_WORDS = " \t";
constexpr const char *MIF_CLAUSE = "() ,";
constexpr const char *MIF_SYMBOL = " ,()\t";

bool MIFIsFlat(const ZEKGeometry *poGeom, ZEKwkbGeometryType eType)
{
    return poGeom != nullptr &&
           ZEK_GT_Flatten(poGeom->getGeometryType()) == eType;
}

/* Reads clause lines up to the next object (or the end of the file),
 * starting with the current line when bFromCurrent, and hands each to the
 * handler. */
template <class Handler>
void MIFReadClauses(MIFTextFile *fp, bool bFromCurrent, Handler oHandler)
{
    const char *pszLine =
        bFromCurrent ? fp->GetCurrentLine() : fp->ReadLine();
    while (pszLine != nullptr && !MIFTextFile::IsFeatureStartLine(pszLine))
    {
        const std::string osLine(pszLine);
        oHandler(osLine.c_str());
        pszLine = fp->ReadLine();
    }
}

/* The Pen and Brush clauses shared by lines and areas; true when the line
 * was one of them. */
bool MIFReadPenClause(const MIFTokens &oTok, ITABFeaturePen *poPen)
{
    if (poPen == nullptr || oTok.Count() != 4 ||
        !STARTS_WITH_CI(oTok[0], "PEN"))
        return false;
    poPen->SetMIFPenWidth(atoi(oTok[1]));
    poPen->m_sPenDef.nLinePattern = static_cast<uint8_t>(atoi(oTok[2]));
    poPen->m_sPenDef.rgbColor = atoi(oTok[3]);
    return true;
}

bool MIFReadBrushClause(const MIFTokens &oTok, ITABFeatureBrush *poBrush)
{
    if (poBrush == nullptr || oTok.Count() <= 2 ||
        !STARTS_WITH_CI(oTok[0], "BRUSH"))
        return false;
    poBrush->m_sBrushDef.nFillPattern = static_cast<uint8_t>(atoi(oTok[1]));
    poBrush->m_sBrushDef.rgbFGColor = atoi(oTok[2]);
    if (oTok.Count() == 4)
        poBrush->m_sBrushDef.rgbBGColor = atoi(oTok[3]);
    else
        poBrush->m_sBrushDef.bTransparentFill = 1;
    return true;
}

/* A clause line of an area object that has no clause of its own. */
void MIFReadPenOrBrushLine(const char *pszLine, ITABFeaturePen *poPen,
                           ITABFeatureBrush *poBrush)
{
    const MIFTokens oTok(pszLine, MIF_CLAUSE);
    if (oTok.Count() < 2)
        return;
    if (!MIFReadPenClause(oTok, poPen))
        MIFReadBrushClause(oTok, poBrush);
}

void MIFWritePen(MIFTextFile *fp, const ITABFeaturePen *poPen)
{
    if (poPen->m_sPenDef.nLinePattern != 0)
        fp->Printf("    Pen (%d,%d,%d)\n", poPen->GetMIFPenWidth(),
                   poPen->m_sPenDef.nLinePattern, poPen->m_sPenDef.rgbColor);
}

void MIFWriteBrush(MIFTextFile *fp, const ITABFeatureBrush *poBrush)
{
    if (poBrush->m_sBrushDef.nFillPattern == 0)
        return;
    if (poBrush->m_sBrushDef.bTransparentFill)
        fp->Printf("    Brush (%d,%d)\n", poBrush->m_sBrushDef.nFillPattern,
                   poBrush->m_sBrushDef.rgbFGColor);
    else
        fp->Printf("    Brush (%d,%d,%d)\n",
                   poBrush->m_sBrushDef.nFillPattern,
                   poBrush->m_sBrushDef.rgbFGColor,
                   poBrush->m_sBrushDef.rgbBGColor);
}

void MIFWriteVertices(MIFTextFile *fp, const ZEKSimpleCurve *poLine)
{
    for (int i = 0; i < poLine->getNumPoints(); i++)
        fp->Printf("%.15g %.15g\n", poLine->getX(i), poLine->getY(i));
}

/* Reads nCount vertex lines into a new line string (or ring); null after
 * a line that is not a vertex. Each vertex line must split into exactly
 * two words (bAtLeast: two or more) at the delimiters. */
template <class LineType>
std::unique_ptr<LineType> MIFReadVertices(MIFTextFile *fp, int nCount,
                                          const char *pszDelims,
                                          bool bAtLeast)
{
    auto poLine = std::make_unique<LineType>();
    int nAllocated = std::min(nCount, MIF_FIRST_ALLOC);
    poLine->setNumPoints(nAllocated);
    if (poLine->getNumPoints() != nAllocated)
        return nullptr;
    for (int i = 0; i < nCount; i++)
    {
        if (i == nAllocated)
        {
            nAllocated = nCount;
            poLine->setNumPoints(nAllocated, FALSE);
            if (poLine->getNumPoints() != nAllocated)
                return nullptr;
        }
        const MIFTokens oTok(fp->ReadLine(), pszDelims);
        if (bAtLeast ? oTok.Count() < 2 : oTok.Count() != 2)
            return nullptr;
        poLine->setPoint(i, fp->TransformX(QOXAtof(oTok[0])),
                         fp->TransformY(QOXAtof(oTok[1])));
    }
    return poLine;
}

void MIFSetMBRFromGeometry(TABFeature *poFeature)
{
    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom == nullptr)
        return;
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    poFeature->SetMBR(sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY);
}

/* The kept line of a point object: POINT x y. */
bool MIFReadPointLine(TABFeature *poFeature, MIFTextFile *fp)
{
    const MIFTokens oTok(fp->GetKeptLine(), MIF_WORDS);
    if (oTok.Count() != 3)
        return false;
    const double dX = fp->TransformX(QOXAtof(oTok[1]));
    const double dY = fp->TransformY(QOXAtof(oTok[2]));
    poFeature->SetGeometryDirectly(new ZEKPoint(dX, dY));
    poFeature->SetMBR(dX, dY, dX, dY);
    return true;
}

/* The POINT line of a point object; false, with the error raised, when the
 * feature holds no plain point. */
bool MIFWritePointLine(MIFTextFile *fp, const ZEKGeometry *poGeom,
                       const char *pszClass)
{
    if (!MIFIsFlat(poGeom, wkbPoint))
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "%s: Missing or Invalid Geometry!", pszClass);
        return false;
    }
    fp->Printf("Point %.15g %.15g\n", poGeom->toPoint()->getX(),
               poGeom->toPoint()->getY());
    return true;
}

/* Symbol number, colour and size from tokens 1 to 3 of a SYMBOL clause. */
void MIFSetSymbolFromTokens(TABSymbolDef &sSymbol, const MIFTokens &oTok)
{
    sSymbol.nSymbolNo = static_cast<int16_t>(atoi(oTok[1]));
    sSymbol.rgbColor = atoi(oTok[2]);
    sSymbol.nPointSize = static_cast<int16_t>(atoi(oTok[3]));
}

/* A plain SYMBOL (number, colour, size) clause; other lines are left alone. */
void MIFReadSymbolClause(const char *pszLine, TABSymbolDef &sSymbol)
{
    const MIFTokens oTok(pszLine, MIF_SYMBOL);
    if (oTok.Count() == 4 && EQUAL(oTok[0], "SYMBOL"))
        MIFSetSymbolFromTokens(sSymbol, oTok);
}

bool MIFWriteMultiPointPart(MIFTextFile *fp, const ZEKGeometry *poGeom,
                            const TABSymbolDef &sSymbol)
{
    const ZEKMultiPoint *poMulti = poGeom->toMultiPoint();
    for (int i = 0; i < poMulti->getNumGeometries(); i++)
    {
        if (!MIFIsFlat(poMulti->getGeometryRef(i), wkbPoint))
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABMultiPoint: Missing or Invalid Geometry!");
            return false;
        }
    }
    fp->Printf("MultiPoint %d\n", poMulti->getNumGeometries());
    for (int i = 0; i < poMulti->getNumGeometries(); i++)
    {
        const ZEKPoint *poPoint = poMulti->getGeometryRef(i)->toPoint();
        fp->Printf("%.15g %.15g\n", poPoint->getX(), poPoint->getY());
    }
    fp->Printf("    Symbol (%d,%d,%d)\n", sSymbol.nSymbolNo, sSymbol.rgbColor,
               sSymbol.nPointSize);
    return true;
}
}  // namespace

/************************************************************************/
/*                         TABFeature (NONE)                            */
/************************************************************************/

int TABFeature::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    MIFReadClauses(fp, false, [](const char *) {});
    return 0;
}

int TABFeature::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    fp->Printf("NONE\n");
    return 0;
}

/************************************************************************/
/*                              Points                                  */
/************************************************************************/

int TABPoint::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    if (!MIFReadPointLine(this, fp))
        return -1;
    const char *pszLine = fp->GetCurrentLine();
    if (pszLine != nullptr)
        MIFReadSymbolClause(pszLine, m_sSymbolDef);
    MIFReadClauses(fp, true, [](const char *) {});
    return 0;
}

int TABPoint::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    if (!MIFWritePointLine(fp, GetGeometryRef(), "TABPoint"))
        return -1;
    fp->Printf("    Symbol (%d,%d,%d)\n", m_sSymbolDef.nSymbolNo,
               m_sSymbolDef.rgbColor, m_sSymbolDef.nPointSize);
    return 0;
}

int TABFontPoint::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    if (!MIFReadPointLine(this, fp))
        return -1;
    const MIFTokens oTok(fp->GetCurrentLine(), MIF_SYMBOL);
    if (oTok.Count() != 7)
        return -1;
    MIFSetSymbolFromTokens(m_sSymbolDef, oTok);
    SetFontName(oTok[4]);
    SetMIFFontStyle(atoi(oTok[5]));
    SetSymbolAngle(QOXAtof(oTok[6]));
    MIFReadClauses(fp, false, [](const char *) {});
    return 0;
}

int TABFontPoint::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    if (!MIFWritePointLine(fp, GetGeometryRef(), "TABFontPoint"))
        return -1;
    fp->Printf("    Symbol (%d,%d,%d,\"%s\",%d,%.15g)\n",
               m_sSymbolDef.nSymbolNo, m_sSymbolDef.rgbColor,
               m_sSymbolDef.nPointSize, GetFontNameRef(), GetMIFFontStyle(),
               m_dAngle);
    return 0;
}

int TABCustomPoint::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    if (!MIFReadPointLine(this, fp))
        return -1;
    const MIFTokens oTok(fp->GetCurrentLine(), MIF_SYMBOL);
    if (oTok.Count() != 5)
        return -1;
    SetFontName(oTok[1]);
    m_sSymbolDef.rgbColor = atoi(oTok[2]);
    m_sSymbolDef.nPointSize = static_cast<int16_t>(atoi(oTok[3]));
    m_nCustomStyle = static_cast<uint8_t>(atoi(oTok[4]));
    MIFReadClauses(fp, false, [](const char *) {});
    return 0;
}

int TABCustomPoint::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    if (!MIFWritePointLine(fp, GetGeometryRef(), "TABCustomPoint"))
        return -1;
    fp->Printf("    Symbol (\"%s\",%d,%d,%d)\n", GetFontNameRef(),
               m_sSymbolDef.rgbColor, m_sSymbolDef.nPointSize,
               m_nCustomStyle);
    return 0;
}

int TABMultiPoint::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    int nCount = 0;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() != 2)
            return -1;
        nCount = atoi(oTok[1]);
    }

    auto poMulti = std::make_unique<ZEKMultiPoint>();
    for (int i = 0; i < nCount; i++)
    {
        const MIFTokens oTok(fp->ReadLine(), MIF_WORDS);
        if (oTok.Count() != 2)
            return -1;
        const double dX = fp->TransformX(QOXAtof(oTok[0]));
        const double dY = fp->TransformY(QOXAtof(oTok[1]));
        poMulti->addGeometryDirectly(new ZEKPoint(dX, dY));
        if (i == 0)
            SetCenter(dX, dY);
    }
    SetGeometryDirectly(poMulti.release());
    MIFSetMBRFromGeometry(this);

    MIFReadClauses(fp, false,
                   [this](const char *pszLine)
                   { MIFReadSymbolClause(pszLine, m_sSymbolDef); });
    return 0;
}

int TABMultiPoint::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    // A multipoint feature without a multipoint has nothing that MIF could
    // hold; failing keeps a half-written object out of the file.
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!MIFIsFlat(poGeom, wkbMultiPoint))
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABMultiPoint: Missing or Invalid Geometry!");
        return -1;
    }
    return MIFWriteMultiPointPart(fp, poGeom, m_sSymbolDef) ? 0 : -1;
}

/************************************************************************/
/*                              Polylines                               */
/************************************************************************/

int TABPolyline::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    std::unique_ptr<ZEKGeometry> poGeom;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() < 1)
            return -1;

        if (STARTS_WITH_CI(oTok[0], "LINE"))
        {
            if (oTok.Count() != 5)
                return -1;
            auto poLine = std::make_unique<ZEKLineString>();
            poLine->setNumPoints(2);
            poLine->setPoint(0, fp->TransformX(QOXAtof(oTok[1])),
                             fp->TransformY(QOXAtof(oTok[2])));
            poLine->setPoint(1, fp->TransformX(QOXAtof(oTok[3])),
                             fp->TransformY(QOXAtof(oTok[4])));
            poGeom = std::move(poLine);
        }
        else if (STARTS_WITH_CI(oTok[0], "PLINE"))
        {
            int nParts = 1;
            int nFirstCount = 0;
            bool bMultiple = false;
            switch (oTok.Count())
            {
                case 1:
                {
                    const char *pszLine = fp->ReadLine();
                    if (pszLine == nullptr)
                        return -1;
                    nFirstCount = atoi(pszLine);
                    break;
                }
                case 2:
                    nFirstCount = atoi(oTok[1]);
                    break;
                case 3:
                case 4:
                {
                    if (!STARTS_WITH_CI(oTok[1], "MULTIPLE"))
                        return -1;
                    bMultiple = true;
                    nParts = atoi(oTok[2]);
                    if (oTok.Count() == 4)
                    {
                        nFirstCount = atoi(oTok[3]);
                    }
                    else
                    {
                        const char *pszLine = fp->ReadLine();
                        if (pszLine == nullptr)
                            return -1;
                        nFirstCount = atoi(pszLine);
                    }
                    break;
                }
                default:
                    return -1;
            }

            if (!bMultiple)
            {
                if (nFirstCount < 2)
                {
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "Invalid number of vertices (%d) in PLINE "
                             "segment.",
                             nFirstCount);
                    return -1;
                }
                auto poLine = MIFReadVertices<ZEKLineString>(
                    fp, nFirstCount, MIF_WORDS, false);
                if (poLine == nullptr)
                    return -1;
                poGeom = std::move(poLine);
            }
            else
            {
                auto poMulti = std::make_unique<ZEKMultiLineString>();
                for (int iPart = 0; iPart < nParts; iPart++)
                {
                    int nCount = nFirstCount;
                    if (iPart > 0)
                    {
                        const char *pszLine = fp->ReadLine();
                        if (pszLine == nullptr)
                            return -1;
                        nCount = atoi(pszLine);
                    }
                    if (nCount < 2)
                    {
                        QOXError(QE_Failure, QOXE_FileAccess,
                                 "Invalid number of vertices (%d) in PLINE "
                                 "MULTIPLE segment.",
                                 nCount);
                        return -1;
                    }
                    auto poLine = MIFReadVertices<ZEKLineString>(
                        fp, nCount, MIF_WORDS, false);
                    if (poLine == nullptr)
                        return -1;
                    poMulti->addGeometryDirectly(poLine.release());
                }
                poGeom = std::move(poMulti);
            }
        }
        else
        {
            return -1;
        }
    }

    SetGeometryDirectly(poGeom.release());
    MIFSetMBRFromGeometry(this);

    MIFReadClauses(fp, false,
                   [this](const char *pszLine)
                   {
                       const MIFTokens oTok(pszLine, MIF_CLAUSE);
                       if (oTok.Count() >= 1 &&
                           STARTS_WITH_CI(oTok[0], "SMOOTH"))
                       {
                           m_bSmoothed = true;
                           return;
                       }
                       if (oTok.Count() < 2)
                           return;
                       MIFReadPenClause(oTok, this);
                   });
    return 0;
}

int TABPolyline::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (MIFIsFlat(poGeom, wkbLineString))
    {
        const ZEKLineString *poLine = poGeom->toLineString();
        const int nPoints = poLine->getNumPoints();
        if (nPoints == 2)
            fp->Printf("Line %.15g %.15g %.15g %.15g\n", poLine->getX(0),
                       poLine->getY(0), poLine->getX(1), poLine->getY(1));
        else
        {
            fp->Printf("Pline %d\n", nPoints);
            MIFWriteVertices(fp, poLine);
        }
    }
    else if (MIFIsFlat(poGeom, wkbMultiLineString))
    {
        const ZEKMultiLineString *poMulti = poGeom->toMultiLineString();
        const int nParts = poMulti->getNumGeometries();
        for (int i = 0; i < nParts; i++)
        {
            if (!MIFIsFlat(poMulti->getGeometryRef(i), wkbLineString))
            {
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "TABPolyline: Missing or Invalid Geometry!");
                return -1;
            }
        }
        fp->Printf("PLINE MULTIPLE %d\n", nParts);
        for (int i = 0; i < nParts; i++)
        {
            const ZEKLineString *poLine =
                poMulti->getGeometryRef(i)->toLineString();
            fp->Printf("  %d\n", poLine->getNumPoints());
            MIFWriteVertices(fp, poLine);
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABPolyline: Missing or Invalid Geometry!");
        return -1;
    }

    MIFWritePen(fp, this);
    if (m_bSmoothed)
        fp->Printf("    Smooth\n");
    return 0;
}

/************************************************************************/
/*                              Regions                                 */
/************************************************************************/

int TABRegion::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    m_bSmoothed = false;
    int nSections = 0;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() == 2)
            nSections = atoi(oTok[1]);
    }
    if (nSections < 0 || nSections > 0x0FFFFFFF)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid number of sections: %d",
                 nSections);
        return -1;
    }

    std::vector<std::unique_ptr<ZEKGeometry>> apoPolys;
    apoPolys.reserve(std::min(nSections, MIF_FIRST_ALLOC));
    for (int iSection = 0; iSection < nSections; iSection++)
    {
        const char *pszLine = fp->ReadLine();
        const int nPoints = pszLine ? atoi(pszLine) : 0;
        if (nPoints < 2)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Invalid number of points (%d) in REGION segment.",
                     nPoints);
            return -1;
        }
        auto poRing =
            MIFReadVertices<ZEKLinearRing>(fp, nPoints, " ,\t", true);
        if (poRing == nullptr)
            return -1;
        TABEnsureRingClosed(poRing.get());
        auto poPoly = std::make_unique<ZEKPolygon>();
        poPoly->addRingDirectly(poRing.release());
        apoPolys.push_back(std::move(poPoly));
    }

    if (nSections == 1)
    {
        SetGeometryDirectly(apoPolys[0].release());
    }
    else if (nSections > 1)
    {
        std::vector<ZEKGeometry *> apoRaw;
        for (auto &poPoly : apoPolys)
            apoRaw.push_back(poPoly.release());
        int bIsValid = FALSE;
        const char *const apszOptions[] = {"METHOD=DEFAULT", nullptr};
        ZEKGeometry *poGeom = ZEKGeometryFactory::organizePolygons(
            apoRaw.data(), static_cast<int>(apoRaw.size()), &bIsValid,
            apszOptions);
        if (!bIsValid)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Geometry of polygon cannot be translated to Simple "
                     "Geometry. All polygons will be contained in a "
                     "multipolygon.\n");
        }
        SetGeometryDirectly(poGeom);
    }
    MIFSetMBRFromGeometry(this);

    MIFReadClauses(fp, false,
                   [this, fp](const char *pszLine)
                   {
                       const MIFTokens oTok(pszLine, MIF_CLAUSE);
                       if (oTok.Count() < 2)
                           return;
                       if (MIFReadPenClause(oTok, this) ||
                           MIFReadBrushClause(oTok, this))
                           return;
                       if (STARTS_WITH_CI(oTok[0], "CENTER") &&
                           oTok.Count() == 3)
                           SetCenter(fp->TransformX(QOXAtof(oTok[1])),
                                     fp->TransformY(QOXAtof(oTok[2])));
                   });
    return 0;
}

int TABRegion::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!MIFIsFlat(poGeom, wkbPolygon) && !MIFIsFlat(poGeom, wkbMultiPolygon))
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRegion: Object contains an invalid Geometry!");
        return -1;
    }
    const int nRings = GetNumRings();
    for (int i = 0; i < nRings; i++)
    {
        if (GetRingRef(i) == nullptr)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABRegion: Object Geometry contains NULL rings!");
            return -1;
        }
    }
    fp->Printf("Region %d\n", nRings);
    for (int i = 0; i < nRings; i++)
    {
        const ZEKLinearRing *poRing = GetRingRef(i);
        fp->Printf("  %d\n", poRing->getNumPoints());
        MIFWriteVertices(fp, poRing);
    }
    MIFWritePen(fp, this);
    MIFWriteBrush(fp, this);
    double dX = 0.0;
    double dY = 0.0;
    if (GetCenter(dX, dY) != -1)
        fp->Printf("    Center %.15g %.15g\n", dX, dY);
    return 0;
}

/************************************************************************/
/*                       Rectangles and ellipses                        */
/************************************************************************/

int TABRectangle::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    bool bReadNext = true;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() < 5)
            return -1;
        SetMBR(fp->TransformX(QOXAtof(oTok[1])),
               fp->TransformY(QOXAtof(oTok[2])),
               fp->TransformX(QOXAtof(oTok[3])),
               fp->TransformY(QOXAtof(oTok[4])));

        m_bRounded = false;
        m_dCornerXRadius = 0.0;
        m_dCornerYRadius = 0.0;
        if (STARTS_WITH_CI(oTok[0], "ROUNDRECT"))
        {
            m_bRounded = true;
            if (oTok.Count() == 6)
            {
                m_dCornerXRadius = QOXAtof(oTok[5]) / 2.0;
                m_dCornerYRadius = m_dCornerXRadius;
            }
            else
            {
                // The diameter may stand alone on the next line; any other
                // line there is the first clause line.
                const MIFTokens oNext(fp->ReadLine(), MIF_WORDS);
                if (oNext.Count() == 1)
                {
                    m_dCornerXRadius = QOXAtof(oNext[0]) / 2.0;
                    m_dCornerYRadius = m_dCornerXRadius;
                }
                else
                {
                    bReadNext = false;
                }
            }
        }
    }

    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    GetMBR(dXMin, dYMin, dXMax, dYMax);
    auto poRing = std::make_unique<ZEKLinearRing>();
    if (m_bRounded && m_dCornerXRadius != 0.0 && m_dCornerYRadius != 0.0)
    {
        const double dRX = std::min(m_dCornerXRadius, (dXMax - dXMin) / 2.0);
        const double dRY = std::min(m_dCornerYRadius, (dYMax - dYMin) / 2.0);
        TABBuildArcPoints(poRing.get(), 45, dXMin + dRX, dYMin + dRY, dRX,
                          dRY, MIF_PI, 3.0 * MIF_PI / 2.0);
        TABBuildArcPoints(poRing.get(), 45, dXMax - dRX, dYMin + dRY, dRX,
                          dRY, 3.0 * MIF_PI / 2.0, 2.0 * MIF_PI);
        TABBuildArcPoints(poRing.get(), 45, dXMax - dRX, dYMax - dRY, dRX,
                          dRY, 0.0, MIF_PI / 2.0);
        TABBuildArcPoints(poRing.get(), 45, dXMin + dRX, dYMax - dRY, dRX,
                          dRY, MIF_PI / 2.0, MIF_PI);
        TABEnsureRingClosed(poRing.get());
    }
    else
    {
        poRing->addPoint(dXMin, dYMin);
        poRing->addPoint(dXMax, dYMin);
        poRing->addPoint(dXMax, dYMax);
        poRing->addPoint(dXMin, dYMax);
        poRing->addPoint(dXMin, dYMin);
    }
    auto poPoly = std::make_unique<ZEKPolygon>();
    poPoly->addRingDirectly(poRing.release());
    SetGeometryDirectly(poPoly.release());

    MIFReadClauses(fp, !bReadNext,
                   [this](const char *pszLine)
                   { MIFReadPenOrBrushLine(pszLine, this, this); });
    return 0;
}

int TABRectangle::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!MIFIsFlat(poGeom, wkbPolygon))
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRectangle: Missing or Invalid Geometry!");
        return -1;
    }
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    if (m_bRounded)
        fp->Printf("Roundrect %.15g %.15g %.15g %.15g %.15g\n", sEnv.MinX,
                   sEnv.MinY, sEnv.MaxX, sEnv.MaxY, m_dCornerXRadius * 2.0);
    else
        fp->Printf("Rect %.15g %.15g %.15g %.15g\n", sEnv.MinX, sEnv.MinY,
                   sEnv.MaxX, sEnv.MaxY);
    MIFWritePen(fp, this);
    MIFWriteBrush(fp, this);
    return 0;
}

int TABEllipse::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() != 5)
            return -1;
        const double dX1 = fp->TransformX(QOXAtof(oTok[1]));
        const double dY1 = fp->TransformY(QOXAtof(oTok[2]));
        const double dX2 = fp->TransformX(QOXAtof(oTok[3]));
        const double dY2 = fp->TransformY(QOXAtof(oTok[4]));
        m_dLabelX = (dX1 + dX2) / 2.0;
        m_dLabelY = (dY1 + dY2) / 2.0;
        m_dRadiusX = std::fabs(dX2 - dX1) / 2.0;
        m_dRadiusY = std::fabs(dY2 - dY1) / 2.0;
        SetMBR(dX1, dY1, dX2, dY2);
    }
    auto poRing = std::make_unique<ZEKLinearRing>();
    TABBuildArcPoints(poRing.get(), 180, m_dLabelX, m_dLabelY, m_dRadiusX,
                      m_dRadiusY, 0.0, 2.0 * MIF_PI);
    TABEnsureRingClosed(poRing.get());
    auto poPoly = std::make_unique<ZEKPolygon>();
    poPoly->addRingDirectly(poRing.release());
    SetGeometryDirectly(poPoly.release());

    MIFReadClauses(fp, false,
                   [this](const char *pszLine)
                   { MIFReadPenOrBrushLine(pszLine, this, this); });
    return 0;
}

int TABEllipse::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    const ZEKGeometry *poGeom = GetGeometryRef();
    if (!MIFIsFlat(poGeom, wkbPolygon) && !MIFIsFlat(poGeom, wkbPoint))
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABEllipse: Missing or Invalid Geometry!");
        return -1;
    }
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    fp->Printf("Ellipse %.15g %.15g %.15g %.15g\n", sEnv.MinX, sEnv.MinY,
               sEnv.MaxX, sEnv.MaxY);
    MIFWritePen(fp, this);
    MIFWriteBrush(fp, this);
    return 0;
}

/************************************************************************/
/*                                Arcs                                  */
/************************************************************************/

int TABArc::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    double dStart = 0, dEnd = 0;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() != 5 && oTok.Count() != 7)
            return -1;
        dX1 = fp->TransformX(QOXAtof(oTok[1]));
        dY1 = fp->TransformY(QOXAtof(oTok[2]));
        dX2 = fp->TransformX(QOXAtof(oTok[3]));
        dY2 = fp->TransformY(QOXAtof(oTok[4]));
        if (oTok.Count() == 7)
        {
            dStart = QOXAtof(oTok[5]);
            dEnd = QOXAtof(oTok[6]);
        }
        else
        {
            const MIFTokens oAngles(fp->ReadLine(), MIF_WORDS);
            if (oAngles.Count() != 2)
                return -1;
            dStart = QOXAtof(oAngles[0]);
            dEnd = QOXAtof(oAngles[1]);
        }
    }

    if (std::fabs(dEnd - dStart) >= 721)
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong start and end angles: %f %f",
                 dStart, dEnd);
        return -1;
    }
    if (fp->GetXMultiplier() <= 0.0)
    {
        dStart = 360.0 - dStart;
        dEnd = 360.0 - dEnd;
    }
    m_dAngleFrom = dStart;
    m_dAngleTo = dEnd;
    m_dLabelX = (dX1 + dX2) / 2.0;
    m_dLabelY = (dY1 + dY2) / 2.0;
    m_dRadiusX = std::fabs(dX2 - dX1) / 2.0;
    m_dRadiusY = std::fabs(dY2 - dY1) / 2.0;

    double dSweep = dEnd - dStart;
    if (dEnd < dStart)
        dSweep += 360.0;
    const int nPoints =
        std::max(2, static_cast<int>(std::fabs(dSweep) / 2.0) + 1);
    auto poLine = std::make_unique<ZEKLineString>();
    TABBuildArcPoints(poLine.get(), nPoints, m_dLabelX, m_dLabelY, m_dRadiusX,
                      m_dRadiusY, dStart * MIF_PI / 180.0,
                      dEnd * MIF_PI / 180.0);
    SetGeometryDirectly(poLine.release());
    SetMBR(dX1, dY1, dX2, dY2);

    MIFReadClauses(fp, false,
                   [this](const char *pszLine)
                   {
                       const MIFTokens oTok(pszLine, MIF_CLAUSE);
                       if (oTok.Count() >= 2)
                           MIFReadPenClause(oTok, this);
                   });
    return 0;
}

int TABArc::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    fp->Printf("Arc %.15g %.15g %.15g %.15g\n", m_dLabelX - m_dRadiusX,
               m_dLabelY - m_dRadiusY, m_dLabelX + m_dRadiusX,
               m_dLabelY + m_dRadiusY);
    fp->Printf("  %.15g %.15g\n", m_dAngleFrom, m_dAngleTo);
    MIFWritePen(fp, this);
    return 0;
}

/************************************************************************/
/*                                Text                                  */
/************************************************************************/

int TABText::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    std::string osText;
    bool bHaveCorners = false;
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() == 1)
        {
            const MIFTokens oNext(fp->ReadLine(), MIF_WORDS);
            if (oNext.Count() == 4)
            {
                bHaveCorners = true;
                dX1 = fp->TransformX(QOXAtof(oNext[0]));
                dY1 = fp->TransformY(QOXAtof(oNext[1]));
                dX2 = fp->TransformX(QOXAtof(oNext[2]));
                dY2 = fp->TransformY(QOXAtof(oNext[3]));
            }
            else if (oNext.Count() == 1)
                osText = oNext[0];
            else if (oNext.Count() != 0)
                return -1;
        }
        else if (oTok.Count() == 2)
        {
            osText = oTok[1];
        }
        else
        {
            return -1;
        }
    }

    {
        char *pszUnescaped = TABUnescapeNewlines(&osText[0], true);
        std::string osUnescaped(pszUnescaped);
        if (pszUnescaped != osText.c_str())
            VUQFree(pszUnescaped);
        if (!fp->GetEncoding().empty())
        {
            char *pszUtf8 = QOXRecode(osUnescaped.c_str(),
                                      fp->GetEncoding().c_str(), QOX_ENC_UTF8);
            if (pszUtf8 != nullptr)
                osUnescaped = pszUtf8;
            VUQFree(pszUtf8);
        }
        VUQFree(m_pszString);
        m_pszString = QOXStrdup(osUnescaped.c_str());
    }

    if (!bHaveCorners)
    {
        const MIFTokens oTok(fp->ReadLine(), MIF_WORDS);
        if (oTok.Count() != 4)
            return -1;
        dX1 = fp->TransformX(QOXAtof(oTok[0]));
        dY1 = fp->TransformY(QOXAtof(oTok[1]));
        dX2 = fp->TransformX(QOXAtof(oTok[2]));
        dY2 = fp->TransformY(QOXAtof(oTok[3]));
    }
    m_dHeight = std::fabs(dY2 - dY1);
    m_dBoxWidth = std::fabs(dX2 - dX1);
    SetMBR(dX1, dY1, dX2, dY2);
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    GetMBR(dXMin, dYMin, dXMax, dYMax);

    MIFReadClauses(
        fp, false,
        [this, fp](const char *pszLine)
        {
            const MIFTokens oTok(pszLine, MIF_CLAUSE);
            const int nCount = oTok.Count();
            if (nCount < 2)
                return;
            if (STARTS_WITH_CI(oTok[0], "FONT"))
            {
                if (nCount > 4)
                {
                    SetFontName(oTok[1]);
                    SetTextColor(atoi(oTok[4]));
                    bool bBackground = false;
                    if (nCount == 6)
                    {
                        SetTextBackColor(atoi(oTok[5]));
                        bBackground = true;
                    }
                    SetMIFFontStyle(atoi(oTok[2]), bBackground);
                }
            }
            else if (STARTS_WITH_CI(oTok[0], "SPACING"))
            {
                if (STARTS_WITH(oTok[1], "2"))
                    SetLineSpacing(TABSpacingDouble);
                else if (STARTS_WITH(oTok[1], "1.5"))
                    SetLineSpacing(TABSpacingOneAndHalf);
                if (nCount == 7 && STARTS_WITH_CI(oTok[2], "LAbel"))
                {
                    if (STARTS_WITH_CI(oTok[4], "simple"))
                        SetLabelLine(TABLabelLineSimple);
                    else if (STARTS_WITH_CI(oTok[4], "arrow"))
                        SetLabelLine(TABLabelLineArrow);
                    if (STARTS_WITH_CI(oTok[4], "simple") ||
                        STARTS_WITH_CI(oTok[4], "arrow"))
                        SetLabelLineEnd(fp->TransformX(QOXAtof(oTok[5])),
                                        fp->TransformY(QOXAtof(oTok[6])));
                }
            }
            else if (STARTS_WITH_CI(oTok[0], "Justify"))
            {
                if (nCount == 2)
                {
                    if (STARTS_WITH_CI(oTok[1], "Center"))
                        SetTextAlign(TABAlignCenter);
                    else if (STARTS_WITH_CI(oTok[1], "Right"))
                        SetTextAlign(TABAlignRight);
                }
            }
            else if (STARTS_WITH_CI(oTok[0], "Angle"))
            {
                if (nCount == 2)
                    SetTextAngle(QOXAtof(oTok[1]));
            }
            else if (STARTS_WITH_CI(oTok[0], "LAbel"))
            {
                if (nCount == 5)
                {
                    if (STARTS_WITH_CI(oTok[2], "simple"))
                        SetLabelLine(TABLabelLineSimple);
                    else if (STARTS_WITH_CI(oTok[2], "arrow"))
                        SetLabelLine(TABLabelLineArrow);
                    if (STARTS_WITH_CI(oTok[2], "simple") ||
                        STARTS_WITH_CI(oTok[2], "arrow"))
                        SetLabelLineEnd(fp->TransformX(QOXAtof(oTok[3])),
                                        fp->TransformY(QOXAtof(oTok[4])));
                }
            }
        });

    const double dAngle = m_dAngle * MIF_PI / 180.0;
    const double dSin = std::sin(dAngle);
    const double dCos = std::cos(dAngle);
    const double dH = m_dHeight;
    double dX = 0.0;
    double dY = 0.0;
    if (dSin > 0.0 && dCos > 0.0)
    {
        dX = dXMin + dH * dSin;
        dY = dYMin;
    }
    else if (dSin > 0.0 && dCos < 0.0)
    {
        dX = dXMax;
        dY = dYMin - dH * dCos;
    }
    else if (dSin < 0.0 && dCos < 0.0)
    {
        dX = dXMax + dH * dSin;
        dY = dYMax;
    }
    else
    {
        dX = dXMin;
        dY = dYMax - dH * dCos;
    }
    SetGeometryDirectly(new ZEKPoint(dX, dY));

    if (dH == 0.0)
        m_dBoxWidth = 0.0;
    else
    {
        const double dAbsCos = std::fabs(dCos);
        const double dAbsSin = std::fabs(dSin);
        if (dAbsCos > dAbsSin)
            m_dBoxWidth = std::fabs(dH * ((dXMax - dXMin) - dH * dAbsSin) /
                                    (dH * dAbsCos));
        else
            m_dBoxWidth = std::fabs(dH * ((dYMax - dYMin) - dH * dAbsCos) /
                                    (dH * dAbsSin));
    }
    // The angle setter recomputed the rectangle from a geometry that was
    // not there yet; keep the corners of the file.
    SetMBR(dXMin, dYMin, dXMax, dYMax);
    return 0;
}

int TABText::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    std::string osText(m_pszString ? m_pszString : "");
    if (!fp->GetEncoding().empty())
    {
        char *pszRecoded = QOXRecode(osText.c_str(), QOX_ENC_UTF8,
                                     fp->GetEncoding().c_str());
        if (pszRecoded != nullptr)
            osText = pszRecoded;
        VUQFree(pszRecoded);
    }
    {
        char *pszEscaped = TABEscapeNewlines(&osText[0]);
        if (pszEscaped != osText.c_str())
        {
            const std::string osEscaped(pszEscaped);
            VUQFree(pszEscaped);
            osText = osEscaped;
        }
    }
    fp->Printf("Text \"%s\"\n", osText.c_str());

    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    GetMBR(dXMin, dYMin, dXMax, dYMax);
    fp->Printf("    %.15g %.15g %.15g %.15g\n", dXMin, dYMin, dXMax, dYMax);

    if (HasTextBackColor())
        fp->Printf("    Font (\"%s\",%d,%d,%d,%d)\n", GetFontNameRef(),
                   GetMIFFontStyle(), 0, GetTextColor(), GetTextBackColor());
    else
        fp->Printf("    Font (\"%s\",%d,%d,%d)\n", GetFontNameRef(),
                   GetMIFFontStyle(), 0, GetTextColor());

    switch (GetLineSpacing())
    {
        case TABSpacingOneAndHalf:
            fp->Printf("    Spacing 1.5\n");
            break;
        case TABSpacingDouble:
            fp->Printf("    Spacing 2.0\n");
            break;
        default:
            break;
    }
    switch (GetTextAlign())
    {
        case TABAlignCenter:
            fp->Printf("    Justify Center\n");
            break;
        case TABAlignRight:
            fp->Printf("    Justify Right\n");
            break;
        default:
            break;
    }
    if (std::fabs(GetTextAngle()) > 1e-6)
        fp->Printf("    Angle %.15g\n", GetTextAngle());

    if (m_bHasLineEnd)
    {
        if (GetLabelLine() == TABLabelLineSimple)
            fp->Printf("    Label Line Simple %.15g %.15g \n", m_dLabelLineX,
                       m_dLabelLineY);
        else if (GetLabelLine() == TABLabelLineArrow)
            fp->Printf("    Label Line Arrow %.15g %.15g \n", m_dLabelLineX,
                       m_dLabelLineY);
    }
    return 0;
}

/************************************************************************/
/*                             Collections                              */
/************************************************************************/

int TABCollection::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    int nParts = 0;
    {
        const MIFTokens oTok(fp->GetCurrentLine(), MIF_WORDS);
        if (oTok.Count() != 2)
            return -1;
        nParts = atoi(oTok[1]);
    }
    EmptyCollection();

    std::unique_ptr<TABRegion> poRegion;
    std::unique_ptr<TABPolyline> poPolyline;
    std::unique_ptr<TABMultiPoint> poMultiPoint;

    const char *pszLine = fp->ReadLine();
    for (int iPart = 0; iPart < nParts; iPart++)
    {
        if (pszLine == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unexpected EOF while reading TABCollection from MIF "
                     "file.");
            return -1;
        }
        while (*pszLine == ' ' || *pszLine == '\t')
            pszLine++;
        if (*pszLine == '\0')
        {
            pszLine = fp->ReadLine();
            iPart--;
            continue;
        }

        if (STARTS_WITH_CI(pszLine, "REGION"))
        {
            poRegion = std::make_unique<TABRegion>(GetDefnRef());
            if (poRegion->ReadGeometryFromMIFFile(fp) != 0)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "TABCollection: Error reading REGION part.");
                return -1;
            }
        }
        else if (STARTS_WITH_CI(pszLine, "LINE") ||
                 STARTS_WITH_CI(pszLine, "PLINE"))
        {
            poPolyline = std::make_unique<TABPolyline>(GetDefnRef());
            if (poPolyline->ReadGeometryFromMIFFile(fp) != 0)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "TABCollection: Error reading PLINE part.");
                return -1;
            }
        }
        else if (STARTS_WITH_CI(pszLine, "MULTIPOINT"))
        {
            poMultiPoint = std::make_unique<TABMultiPoint>(GetDefnRef());
            if (poMultiPoint->ReadGeometryFromMIFFile(fp) != 0)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "TABCollection: Error reading MULTIPOINT part.");
                return -1;
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Reading TABCollection from MIF failed, expecting one "
                     "of REGION, PLINE or MULTIPOINT, got: '%s'",
                     pszLine);
            return -1;
        }
        pszLine = fp->GetCurrentLine();
    }

    auto poColl = std::make_unique<ZEKGeometryCollection>();
    if (poRegion && poRegion->GetGeometryRef())
        poColl->addGeometry(poRegion->GetGeometryRef());
    if (poPolyline && poPolyline->GetGeometryRef())
        poColl->addGeometry(poPolyline->GetGeometryRef());
    if (poMultiPoint && poMultiPoint->GetGeometryRef())
        poColl->addGeometry(poMultiPoint->GetGeometryRef());
    m_poRegionPart = poRegion.release();
    m_poPolyline = poPolyline.release();
    m_poMultiPoint = poMultiPoint.release();
    SetGeometryDirectly(poColl.release());
    MIFSetMBRFromGeometry(this);
    return 0;
}

int TABCollection::WriteGeometryToMIFFile(MIFTextFile *fp)
{
    const int nParts = (m_poRegionPart ? 1 : 0) + (m_poPolyline ? 1 : 0) +
                       (m_poMultiPoint ? 1 : 0);
    fp->Printf("COLLECTION %d\n", nParts);
    if (m_poRegionPart && m_poRegionPart->WriteGeometryToMIFFile(fp) != 0)
        return -1;
    if (m_poPolyline && m_poPolyline->WriteGeometryToMIFFile(fp) != 0)
        return -1;
    if (m_poMultiPoint)
    {
        const ZEKGeometry *poGeom = m_poMultiPoint->GetGeometryRef();
        if (!MIFIsFlat(poGeom, wkbMultiPoint) ||
            !MIFWriteMultiPointPart(fp, poGeom, m_poMultiPoint->m_sSymbolDef))
        {
            if (!MIFIsFlat(poGeom, wkbMultiPoint))
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "TABMultiPoint: Missing or Invalid Geometry!");
            return -1;
        }
    }
    return 0;
}

/************************************************************************/
/*                             Debug objects                            */
/************************************************************************/

int TABDebugFeature::ReadGeometryFromMIFFile(MIFTextFile *fp)
{
    const char *pszLine = fp->GetCurrentLine();
    printf("%s\n", pszLine ? pszLine : "");
    MIFReadClauses(fp, false, [](const char *) {});
    return 0;
}

int TABDebugFeature::WriteGeometryToMIFFile(MIFTextFile *)
{
    return -1;
}

/************************************************************************/
/*                           MID records                                */
/************************************************************************/

int TABFeature::ReadRecordFromMIDFile(MIFTextFile *fp)
{
    char **papszValues = fp->ReadRecordTokens();
    if (papszValues == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Unexpected EOF while reading attribute record from MID "
                 "file.");
        return -1;
    }
    const int nFields = GetFieldCount();
    if (nFields == 1 && QSLCount(papszValues) == 0)
        papszValues = QSLAddString(papszValues, "");
    if (QSLCount(papszValues) < nFields)
    {
        QSLDestroy(papszValues);
        return -1;
    }

    for (int i = 0; i < nFields; i++)
    {
        const char *pszValue = papszValues[i];
        switch (GetFieldDefnRef(i)->GetType())
        {
            case ZFTString:
            {
                if (!fp->GetEncoding().empty())
                {
                    char *pszUtf8 = QOXRecode(
                        pszValue, fp->GetEncoding().c_str(), QOX_ENC_UTF8);
                    SetField(i, pszUtf8);
                    VUQFree(pszUtf8);
                }
                else
                {
                    SetField(i, pszValue);
                }
                break;
            }
            case ZFTDate:
            {
                int nY = 0, nM = 0, nD = 0;
                if (strlen(pszValue) == 8 &&
                    sscanf(pszValue, "%4d%2d%2d", &nY, &nM, &nD) == 3)
                    SetField(i, nY, nM, nD, 0, 0, 0.0f, 0);
                break;
            }
            case ZFTTime:
            {
                int nH = 0, nMi = 0, nS = 0, nMS = 0;
                if (strlen(pszValue) == 9 &&
                    sscanf(pszValue, "%2d%2d%2d%3d", &nH, &nMi, &nS, &nMS) ==
                        4)
                    SetField(i, 0, 0, 0, nH, nMi,
                             static_cast<float>(nS + nMS / 1000.0), 0);
                break;
            }
            case ZFTDateTime:
            {
                int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nS = 0, nMS = 0;
                if (strlen(pszValue) == 17 &&
                    sscanf(pszValue, "%4d%2d%2d%2d%2d%2d%3d", &nY, &nM, &nD,
                           &nH, &nMi, &nS, &nMS) == 7)
                    SetField(i, nY, nM, nD, nH, nMi,
                             static_cast<float>(nS + nMS / 1000.0), 0);
                break;
            }
            default:
                SetField(i, pszValue);
                break;
        }
    }
    QSLDestroy(papszValues);
    return 0;
}

namespace
{
/* Milliseconds of a seconds value as the field model keeps them. */
int MIFMillisOf(float fSec)
{
    const double d = static_cast<double>(fSec);
    if (std::isnan(d) || d <= 0.0)
        return 0;
    const int nMS = static_cast<int>((d - std::floor(d)) * 1000.0 + 0.5);
    return nMS >= 999 ? 999 : nMS;
}
}  // namespace

int TABFeature::WriteRecordToMIDFile(MIFTextFile *fp)
{
    const char *pszDelimiter = fp->GetDelimiter();
    const int nFields = GetFieldCount();
    for (int i = 0; i < nFields; i++)
    {
        if (i > 0)
            fp->Printf("%s", pszDelimiter);
        const ZEKFieldType eType = GetFieldDefnRef(i)->GetType();
        const bool bSet = IsFieldSetAndNotNull(i) != 0;
        int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nTZ = 0;
        float fSec = 0.0f;
        if (bSet && (eType == ZFTDate || eType == ZFTTime ||
                     eType == ZFTDateTime))
            GetFieldAsDateTime(i, &nY, &nM, &nD, &nH, &nMi, &fSec, &nTZ);
        switch (eType)
        {
            case ZFTString:
            {
                std::string osValue(GetFieldAsString(i));
                if (!fp->GetEncoding().empty())
                {
                    char *pszRecoded = QOXRecode(osValue.c_str(), QOX_ENC_UTF8,
                                                 fp->GetEncoding().c_str());
                    if (pszRecoded != nullptr)
                        osValue = pszRecoded;
                    VUQFree(pszRecoded);
                }
                std::string osOut("\"");
                for (const char c : osValue)
                {
                    if (c == '"')
                        osOut += "\"\"";
                    else if (c == '\n')
                        osOut += "\\n";
                    else
                        osOut += c;
                }
                osOut += '"';
                fp->Printf("%s", osOut.c_str());
                break;
            }
            case ZFTDate:
                if (bSet)
                    fp->Printf("%4.4d%2.2d%2.2d", nY, nM, nD);
                break;
            case ZFTTime:
                if (bSet)
                    fp->Printf("%2.2d%2.2d%2.2d%3.3d", nH, nMi,
                               static_cast<int>(fSec), MIFMillisOf(fSec));
                break;
            case ZFTDateTime:
                if (bSet)
                    fp->Printf("%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", nY, nM,
                               nD, nH, nMi, static_cast<int>(fSec),
                               MIFMillisOf(fSec));
                break;
            default:
                fp->Printf("%s", GetFieldAsString(i));
                break;
        }
    }
    fp->Printf("\n");
    return 0;
}
