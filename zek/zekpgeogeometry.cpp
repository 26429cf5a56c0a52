/*
 * zekpgeogeometry.cpp: ESRI shape buffers, decoded into geometries and
 * encoded from them.
 */
#include "zekpgeogeometry.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr int kMaxPoints = 50 * 1000 * 1000;
constexpr int kMaxParts = 10 * 1000 * 1000;

int32_t ReadInt(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) |
                                (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

double ReadDouble(const unsigned char *p)
{
    uint64_t n = 0;
    for (int i = 7; i >= 0; i--)
        n = (n << 8) | p[i];
    double d;
    memcpy(&d, &n, sizeof(d));
    return d;
}

void WriteInt(unsigned char *p, int32_t v)
{
    const uint32_t n = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

void WriteDouble(unsigned char *p, double d)
{
    uint64_t n;
    memcpy(&n, &d, sizeof(n));
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

void Fail(const char *pszFmt, ...) QOX_PRINT_FUNC_FORMAT(1, 2);

void Fail(const char *pszFmt, ...)
{
    va_list args;
    va_start(args, pszFmt);
    QOXErrorV(QE_Failure, QOXE_Generic, pszFmt, args);
    va_end(args);
}

/* Reads the curve block into the segments kept. */
std::vector<ZEKShapeCurveSegment> ReadCurveSegments(
    const unsigned char *pabyShape, int nBytes, int nOffset, int nPoints)
{
    std::vector<ZEKShapeCurveSegment> asSegs;
    if (nBytes - nOffset < 4)
        return asSegs;
    int nCurves = ReadInt(pabyShape + nOffset);
    nOffset += 4;
    if (nCurves < 0 || nCurves > (nBytes - nOffset) / 28)
    {
        QOXDebug("ZEK", "Invalid nCurves = %d", nCurves);
        nCurves = 0;
    }
    int nLastStart = -1;
    for (int i = 0; i < nCurves; i++)
    {
        if (nBytes - nOffset < 8)
        {
            QOXDebug("ZEK", "Not enough bytes");
            break;
        }
        const int nStart = ReadInt(pabyShape + nOffset);
        const int nType = ReadInt(pabyShape + nOffset + 4);
        nOffset += 8;
        if (nStart < 0 || nStart >= nPoints || nStart <= nLastStart)
        {
            QOXDebug("ZEK", "Invalid nStartPointIdx = %d", nStart);
            break;
        }
        int nBody = 0;
        bool bKeep = true;
        ZEKShapeCurveSegment sSeg;
        sSeg.nStartPointIdx = nStart;
        const unsigned char *pabyBody = pabyShape + nOffset;
        if (nType == 1)
        {
            nBody = 20;
            if (nBytes - nOffset < nBody)
            {
                QOXDebug("ZEK", "Not enough bytes");
                break;
            }
            const int nFlags = ReadInt(pabyBody + 16);
            sSeg.dfX = ReadDouble(pabyBody);
            sSeg.dfY = ReadDouble(pabyBody + 8);
            if ((nFlags & 0x80) != 0)
                sSeg.eType = 0;
            else if ((nFlags & (0x01 | 0x20 | 0x40)) != 0)
                bKeep = false;
            else
            {
                sSeg.eType = 1;
                sSeg.bCounterClockwise = (nFlags & 0x08) != 0;
            }
        }
        else if (nType == 4)
        {
            nBody = 32;
            if (nBytes - nOffset < nBody)
            {
                QOXDebug("ZEK", "Not enough bytes");
                break;
            }
            sSeg.eType = 2;
            sSeg.dfX = ReadDouble(pabyBody);
            sSeg.dfY = ReadDouble(pabyBody + 8);
            sSeg.dfControl2X = ReadDouble(pabyBody + 16);
            sSeg.dfControl2Y = ReadDouble(pabyBody + 24);
        }
        else if (nType == 5)
        {
            nBody = 44;
            if (nBytes - nOffset < nBody)
            {
                QOXDebug("ZEK", "Not enough bytes");
                break;
            }
            const int nFlags = ReadInt(pabyBody + 40);
            if ((nFlags & (0x200 | 0x400)) != 0)
                bKeep = false;
            sSeg.eType = 3;
            sSeg.dfX = ReadDouble(pabyBody);
            sSeg.dfY = ReadDouble(pabyBody + 8);
            sSeg.dfRotationDeg = ReadDouble(pabyBody + 16) * 180 / M_PI;
            sSeg.dfSemiMajor = ReadDouble(pabyBody + 24);
            sSeg.dfMinorMajorRatio = ReadDouble(pabyBody + 32);
            sSeg.bIsMinor = (nFlags & 0x1000) != 0;
            sSeg.bIsComplete = (nFlags & 0x2000) != 0;
        }
        else
        {
            QOXDebug("ZEK", "unhandled segmentType = %d", nType);
            continue;
        }
        nOffset += nBody;
        if (bKeep)
        {
            asSegs.push_back(sSeg);
            nLastStart = nStart;
        }
    }
    return asSegs;
}

}  // namespace

ZEKErrorCode ZEKCreateFromShapeBin(unsigned char *pabyShape,
                                   ZEKGeometry **ppoGeom, int nBytes)
{
    *ppoGeom = nullptr;
    if (nBytes < 4)
    {
        Fail("Shape buffer size (%d) too small", nBytes);
        return ZEKERR_FAILURE;
    }
    if (nBytes >= 14 && pabyShape[12] == 0x78 && pabyShape[13] == 0xDA)
    {
        const int nUncompressed = ReadInt(pabyShape + 4);
        const int nCompressed = ReadInt(pabyShape + 8);
        if (nCompressed >= 0 && nCompressed <= INT32_MAX - 12 &&
            nCompressed + 12 == nBytes && nUncompressed > 0)
        {
            unsigned char *pabyOut =
                static_cast<unsigned char *>(VUQMalloc(nUncompressed));
            if (pabyOut == nullptr)
                return ZEKERR_FAILURE;
            size_t nOut = 0;
            if (QOXZLibInflate(pabyShape + 12, nCompressed, pabyOut,
                               nUncompressed, &nOut) == nullptr)
            {
                Fail("QOXZLibInflate() failed");
                VUQFree(pabyOut);
                return ZEKERR_FAILURE;
            }
            const ZEKErrorCode eErr =
                ZEKCreateFromShapeBin(pabyOut, ppoGeom, static_cast<int>(nOut));
            VUQFree(pabyOut);
            return eErr;
        }
    }

    int nType = pabyShape[0];
    if (nType == 0)
        return ZEKERR_NONE;
    bool bZ = false, bM = false, bCurves = false;
    if (nType >= 50 && nType <= 54)
    {
        bZ = (pabyShape[3] & 0x80) != 0;
        bM = (pabyShape[3] & 0x40) != 0;
        bCurves = (pabyShape[3] & 0x20) != 0;
        nType = nType == 50 ? 3 : nType == 51 ? 5 : nType == 52 ? 1
                : nType == 54 ? 32 : 53;
    }
    else
    {
        switch (nType)
        {
            case 9: case 10: case 19: case 20: case 32:
                bZ = true;
                break;
            case 11: case 13: case 15: case 18: case 31:
                bZ = true;
                bM = true;
                break;
            case 21: case 23: case 25: case 28:
                bM = true;
                break;
            case 1: case 3: case 5: case 8:
                break;
            default:
                Fail("Unsupported geometry type: %d", nType);
                return ZEKERR_FAILURE;
        }
    }
    // Kinds by their plain code.
    const bool bPoint = nType == 1 || nType == 9 || nType == 11 || nType == 21;
    const bool bMultiPoint = nType == 8 || nType == 20 || nType == 18 ||
                             nType == 28 || nType == 53;
    const bool bLine = nType == 3 || nType == 10 || nType == 13 || nType == 23;
    const bool bPolygon =
        nType == 5 || nType == 19 || nType == 15 || nType == 25;
    const bool bMultiPatch = nType == 32 || nType == 31;

    if (bPoint)
    {
        if (nBytes < 20 + (bZ ? 8 : 0) + (bM ? 8 : 0))
        {
            Fail("Corrupted Shape : nBytes=%d, nSHPType=%d", nBytes, nType);
            return ZEKERR_FAILURE;
        }
        auto poPoint = new ZEKPoint(ReadDouble(pabyShape + 4),
                                    ReadDouble(pabyShape + 12));
        if (bZ)
            poPoint->setZ(ReadDouble(pabyShape + 20));
        if (bM)
            poPoint->setM(ReadDouble(pabyShape + (bZ ? 28 : 20)));
        *ppoGeom = poPoint;
        return ZEKERR_NONE;
    }

    if (bMultiPoint)
    {
        if (nBytes < 40)
        {
            Fail("Corrupted Shape : nBytes=%d, nSHPType=%d", nBytes, nType);
            return ZEKERR_FAILURE;
        }
        const int nPoints = ReadInt(pabyShape + 36);
        if (nPoints < 0 || nPoints > kMaxPoints)
        {
            Fail("Corrupted Shape : nPoints=%d.", nPoints);
            return ZEKERR_FAILURE;
        }
        const int64_t nRequired = 40 + 16 * static_cast<int64_t>(nPoints) +
                                  (bZ ? 16 + 8 * int64_t(nPoints) : 0) +
                                  (bM ? 16 + 8 * int64_t(nPoints) : 0);
        if (nBytes < nRequired)
        {
            Fail("Corrupted Shape : nPoints=%d, nBytes=%d, nSHPType=%d, "
                 "nRequiredSize=%d",
                 nPoints, nBytes, nType, static_cast<int>(nRequired));
            return ZEKERR_FAILURE;
        }
        auto poMP = std::make_unique<ZEKMultiPoint>();
        const int nZOffset = 56 + 16 * nPoints;
        const int nMOffset = bZ ? 72 + 24 * nPoints : 56 + 16 * nPoints;
        for (int i = 0; i < nPoints; i++)
        {
            auto poPoint = new ZEKPoint(ReadDouble(pabyShape + 40 + 16 * i),
                                        ReadDouble(pabyShape + 48 + 16 * i));
            if (bZ)
                poPoint->setZ(ReadDouble(pabyShape + nZOffset + 8 * i));
            if (bM)
                poPoint->setM(ReadDouble(pabyShape + nMOffset + 8 * i));
            poMP->addGeometryDirectly(poPoint);
        }
        poMP->set3D(bZ);
        poMP->setMeasured(bM);
        *ppoGeom = poMP.release();
        return ZEKERR_NONE;
    }

    // Records with parts.
    if (nBytes < 44)
    {
        Fail("Corrupted Shape : nBytes=%d, nSHPType=%d", nBytes, nType);
        return ZEKERR_FAILURE;
    }
    const int nParts = ReadInt(pabyShape + 36);
    const int nPoints = ReadInt(pabyShape + 40);
    if (nPoints < 0 || nParts < 0 || nPoints > kMaxPoints || nParts > kMaxParts)
    {
        Fail("Corrupted Shape : nPoints=%d, nParts=%d.", nPoints, nParts);
        return ZEKERR_FAILURE;
    }
    const int64_t nRequired =
        44 + 4 * int64_t(nParts) + 16 * int64_t(nPoints) +
        (bMultiPatch ? 4 * int64_t(nParts) : 0) +
        (bZ ? 16 + 8 * int64_t(nPoints) : 0) + (bM ? 16 + 8 * int64_t(nPoints) : 0);
    if (nBytes < nRequired)
    {
        Fail("Corrupted Shape : nPoints=%d, nParts=%d, nBytes=%d, "
             "nSHPType=%d, nRequiredSize=%d",
             nPoints, nParts, nBytes, nType, static_cast<int>(nRequired));
        return ZEKERR_FAILURE;
    }
    std::vector<int> anPartStart(nParts);
    for (int i = 0; i < nParts; i++)
    {
        anPartStart[i] = ReadInt(pabyShape + 44 + 4 * i);
        if (anPartStart[i] < 0 || anPartStart[i] >= nPoints)
        {
            Fail("Corrupted Shape : panPartStart[%d] = %d, nPoints = %d", i,
                 anPartStart[i], nPoints);
            return ZEKERR_FAILURE;
        }
        if (i > 0 && anPartStart[i] <= anPartStart[i - 1])
        {
            Fail("Corrupted Shape : panPartStart[%d] = %d, panPartStart[%d] "
                 "= %d",
                 i, anPartStart[i], i - 1, anPartStart[i - 1]);
            return ZEKERR_FAILURE;
        }
    }
    int nOffset = 44 + 4 * nParts + (bMultiPatch ? 4 * nParts : 0);
    std::vector<double> adfX(nPoints), adfY(nPoints), adfZ(nPoints, 0.0),
        adfM;
    for (int i = 0; i < nPoints; i++)
    {
        adfX[i] = ReadDouble(pabyShape + nOffset + 16 * i);
        adfY[i] = ReadDouble(pabyShape + nOffset + 16 * i + 8);
    }
    nOffset += 16 * nPoints;
    if (bZ)
    {
        for (int i = 0; i < nPoints; i++)
            adfZ[i] = ReadDouble(pabyShape + nOffset + 16 + 8 * i);
        nOffset += 16 + 8 * nPoints;
    }
    if (bM)
    {
        adfM.resize(nPoints);
        bool bAllNaN = true;
        for (int i = 0; i < nPoints; i++)
        {
            adfM[i] = ReadDouble(pabyShape + nOffset + 16 + 8 * i);
            if (!std::isnan(adfM[i]))
                bAllNaN = false;
        }
        nOffset += 16 + 8 * nPoints;
        if (nPoints > 0 && bAllNaN)
        {
            bM = false;
            adfM.clear();
        }
    }
    const std::vector<ZEKShapeCurveSegment> asSegs =
        bCurves ? ReadCurveSegments(pabyShape, nBytes, nOffset, nPoints)
                : std::vector<ZEKShapeCurveSegment>();
    const bool bHasSegments = !asSegs.empty();
    int iNextSegment = 0;
    auto BuildPart = [&](int iPart) -> ZEKCurve *
    {
        const int nStart = nParts == 1 ? 0 : anPartStart[iPart];
        const int nEndPart = iPart + 1 < nParts ? anPartStart[iPart + 1] : nPoints;
        return ZEKShapeBinBuildPartCurve(
            nStart, nEndPart - nStart, asSegs.data(),
            static_cast<int>(asSegs.size()), iNextSegment, adfX.data(),
            adfY.data(), bZ ? adfZ.data() : nullptr,
            bM ? adfM.data() : nullptr, &iNextSegment);
    };

    if (bMultiPatch)
    {
        std::vector<int> anPartType(nParts);
        for (int i = 0; i < nParts; i++)
            anPartType[i] = ReadInt(pabyShape + 44 + 4 * nParts + 4 * i);
        *ppoGeom = ZEKCreateFromMultiPatch(nParts, anPartStart.data(),
                                           anPartType.data(), nPoints,
                                           adfX.data(), adfY.data(),
                                           adfZ.data());
        if (*ppoGeom != nullptr && !bZ)
            (*ppoGeom)->set3D(FALSE);
        return *ppoGeom != nullptr ? ZEKERR_NONE : ZEKERR_FAILURE;
    }

    auto MakeLine = [&](ZEKSimpleCurve *poLS, int nStart, int nEnd)
    {
        const int n = nEnd - nStart;
        if (bM)
            poLS->setPoints(n, adfX.data() + nStart, adfY.data() + nStart,
                            bZ ? adfZ.data() + nStart : nullptr,
                            adfM.data() + nStart);
        else
            poLS->setPoints(n, adfX.data() + nStart, adfY.data() + nStart,
                            bZ ? adfZ.data() + nStart : nullptr);
    };
    auto PartEnd = [&](int i)
    { return i + 1 < nParts ? anPartStart[i + 1] : nPoints; };

    std::unique_ptr<ZEKGeometry> poResult;
    if (bLine && bHasSegments)
    {
        if (nParts == 1)
            poResult.reset(BuildPart(0));
        else
        {
            auto poMC = std::make_unique<ZEKMultiCurve>();
            for (int i = 0; i < nParts; i++)
            {
                ZEKCurve *poCurve = BuildPart(i);
                if (poCurve == nullptr ||
                    poMC->addGeometryDirectly(poCurve) != ZEKERR_NONE)
                {
                    delete poCurve;
                    return ZEKERR_FAILURE;
                }
            }
            poResult = std::move(poMC);
        }
    }
    else if (bPolygon && bHasSegments)
    {
        if (nParts == 0)
            return ZEKERR_FAILURE;
        std::vector<std::unique_ptr<ZEKGeometry>> apoPolys;
        for (int i = 0; i < nParts; i++)
        {
            ZEKCurve *poRing = BuildPart(i);
            auto poCP = std::make_unique<ZEKCurvePolygon>();
            if (poRing == nullptr || poCP->addRingDirectly(poRing) != ZEKERR_NONE)
            {
                delete poRing;
                return ZEKERR_FAILURE;
            }
            apoPolys.push_back(std::move(poCP));
        }
        if (nParts == 1)
            poResult = std::move(apoPolys[0]);
        else
        {
            const char *const apszOptions[] = {"METHOD=ONLY_CCW", nullptr};
            std::vector<ZEKGeometry *> apoRaw;
            for (auto &poPoly : apoPolys)
                apoRaw.push_back(poPoly.release());
            int bValid = TRUE;
            poResult.reset(ZEKGeometryFactory::organizePolygons(
                apoRaw.data(), nParts, &bValid, apszOptions));
            if (!bValid)
                QOXError(QE_Warning, QOXE_Generic,
                         "Geometry of polygon cannot be translated to Simple "
                         "Geometry.  All polygons will be contained in a "
                         "multipolygon.");
        }
    }
    else if (bLine)
    {
        if (nParts == 1)
        {
            auto poLS = std::make_unique<ZEKLineString>();
            MakeLine(poLS.get(), 0, nPoints);
            poResult = std::move(poLS);
        }
        else
        {
            auto poMLS = std::make_unique<ZEKMultiLineString>();
            for (int i = 0; i < nParts; i++)
            {
                auto poLS = new ZEKLineString();
                MakeLine(poLS, anPartStart[i], PartEnd(i));
                poMLS->addGeometryDirectly(poLS);
            }
            poResult = std::move(poMLS);
        }
    }
    else if (bPolygon)
    {
        if (nParts == 0)
            return ZEKERR_FAILURE;
        std::vector<std::unique_ptr<ZEKGeometry>> apoPolys;
        for (int i = 0; i < nParts; i++)
        {
            auto poRing = new ZEKLinearRing();
            MakeLine(poRing, anPartStart[i], PartEnd(i));
            auto poPoly = std::make_unique<ZEKPolygon>();
            if (poPoly->addRingDirectly(poRing) != ZEKERR_NONE)
            {
                delete poRing;
                return ZEKERR_FAILURE;
            }
            apoPolys.push_back(std::move(poPoly));
        }
        if (nParts == 1)
            poResult = std::move(apoPolys[0]);
        else
        {
            const bool bCW = apoPolys[0]->toPolygon()->getExteriorRing()->isClockwise();
            const char *const apszOptions[] = {
                bCW ? "METHOD=ONLY_CCW" : "METHOD=DEFAULT", nullptr};
            std::vector<ZEKGeometry *> apoRaw;
            for (auto &poPoly : apoPolys)
                apoRaw.push_back(poPoly.release());
            int bValid = TRUE;
            poResult.reset(ZEKGeometryFactory::organizePolygons(
                apoRaw.data(), nParts, &bValid, apszOptions));
            if (!bValid)
                QOXError(QE_Warning, QOXE_Generic,
                         "Geometry of polygon cannot be translated to Simple "
                         "Geometry. All polygons will be contained in a "
                         "multipolygon.");
        }
    }
    if (!poResult)
        return ZEKERR_FAILURE;
    if (!bZ)
        poResult->set3D(FALSE);
    *ppoGeom = poResult.release();
    return ZEKERR_NONE;
}

/************************************************************************/
/*                              Encoding                                */
/************************************************************************/

ZEKErrorCode ZEKWriteToShapeBin(const ZEKGeometry *poGeom,
                                unsigned char **ppabyShape, int *pnBytes)
{
    if (poGeom == nullptr || poGeom->IsEmpty())
    {
        *ppabyShape = static_cast<unsigned char *>(VUQMalloc(4));
        if (*ppabyShape == nullptr)
            return ZEKERR_FAILURE;
        WriteInt(*ppabyShape, 0);
        *pnBytes = 4;
        return ZEKERR_NONE;
    }
    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFType = ZEK_GT_Flatten(eType);
    const bool bZ = ZEK_GT_HasZ(eType) != 0;
    const bool bM = ZEK_GT_HasM(eType) != 0;
    const int k = 2 + (bZ ? 1 : 0) + (bM ? 1 : 0);

    // Collect the parts (curves) in order.
    std::vector<const ZEKSimpleCurve *> apoParts;
    std::vector<bool> abExterior;
    std::vector<const ZEKPoint *> apoPoints;
    auto AddPolygon = [&](const ZEKPolygon *poPoly)
    {
        for (int i = 0; i < poPoly->getNumInteriorRings() + 1; i++)
        {
            const ZEKLinearRing *poRing =
                i == 0 ? poPoly->getExteriorRing() : poPoly->getInteriorRing(i - 1);
            if (poRing == nullptr)
                continue;
            apoParts.push_back(poRing);
            abExterior.push_back(i == 0);
        }
    };
    int nTypeCode = 0;
    if (eFType == wkbPoint)
        nTypeCode = 1;
    else if (eFType == wkbLineString)
    {
        nTypeCode = 3;
        apoParts.push_back(poGeom->toLineString());
    }
    else if (eFType == wkbPolygon)
    {
        nTypeCode = 5;
        AddPolygon(poGeom->toPolygon());
    }
    else if (eFType == wkbMultiPoint)
    {
        nTypeCode = 8;
        const ZEKMultiPoint *poMP = poGeom->toMultiPoint();
        for (int i = 0; i < poMP->getNumGeometries(); i++)
            if (!poMP->getGeometryRef(i)->IsEmpty())
                apoPoints.push_back(poMP->getGeometryRef(i));
    }
    else if (eFType == wkbMultiLineString)
    {
        nTypeCode = 3;
        const ZEKMultiLineString *poMLS = poGeom->toMultiLineString();
        for (int i = 0; i < poMLS->getNumGeometries(); i++)
            if (!poMLS->getGeometryRef(i)->IsEmpty())
                apoParts.push_back(poMLS->getGeometryRef(i));
    }
    else if (eFType == wkbMultiPolygon)
    {
        nTypeCode = 5;
        const ZEKMultiPolygon *poMPoly = poGeom->toMultiPolygon();
        for (int i = 0; i < poMPoly->getNumGeometries(); i++)
            if (!poMPoly->getGeometryRef(i)->IsEmpty())
                AddPolygon(poMPoly->getGeometryRef(i));
    }
    else
        return ZEKERR_UNSUPPORTED_OPERATION;

    if (bZ && !bM)
        nTypeCode = nTypeCode == 1 ? 9 : nTypeCode == 3 ? 10 : nTypeCode == 5 ? 19 : 20;
    else if (bM && !bZ)
        nTypeCode = nTypeCode == 1 ? 21 : nTypeCode == 3 ? 23 : nTypeCode == 5 ? 25 : 28;
    else if (bM && bZ)
        nTypeCode = nTypeCode == 1 ? 11 : nTypeCode == 3 ? 13 : nTypeCode == 5 ? 15 : 18;

    int64_t nPoints = 0;
    for (const auto *poPart : apoParts)
        nPoints += poPart->getNumPoints();
    if (eFType == wkbMultiPoint)
        nPoints = static_cast<int64_t>(apoPoints.size());
    const int64_t nParts = static_cast<int64_t>(apoParts.size());
    int64_t nSize;
    if (eFType == wkbPoint)
        nSize = 4 + 8 * k;
    else
        nSize = (eFType == wkbMultiPoint ? 40 : 44 + 4 * nParts) + 16 * nPoints +
                (bZ ? 16 + 8 * nPoints : 0) + (bM ? 16 + 8 * nPoints : 0);
    if (nSize > INT32_MAX)
        return ZEKERR_FAILURE;
    unsigned char *pabyShape =
        static_cast<unsigned char *>(VUQMalloc(static_cast<size_t>(nSize)));
    if (pabyShape == nullptr)
        return ZEKERR_FAILURE;
    memset(pabyShape, 0, static_cast<size_t>(nSize));
    *ppabyShape = pabyShape;
    *pnBytes = static_cast<int>(nSize);
    WriteInt(pabyShape, nTypeCode);

    if (eFType == wkbPoint)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        WriteDouble(pabyShape + 4, poPoint->getX());
        WriteDouble(pabyShape + 12, poPoint->getY());
        int nOff = 20;
        if (bZ)
        {
            WriteDouble(pabyShape + nOff, poPoint->getZ());
            nOff += 8;
        }
        if (bM)
            WriteDouble(pabyShape + nOff, poPoint->getM());
        return ZEKERR_NONE;
    }

    ZEKEnvelope3D sEnv;
    poGeom->getEnvelope(&sEnv);
    WriteDouble(pabyShape + 4, sEnv.MinX);
    WriteDouble(pabyShape + 12, sEnv.MinY);
    WriteDouble(pabyShape + 20, sEnv.MaxX);
    WriteDouble(pabyShape + 28, sEnv.MaxY);

    const int n = static_cast<int>(nPoints);
    int nXYOffset;
    if (eFType == wkbMultiPoint)
    {
        WriteInt(pabyShape + 36, n);
        nXYOffset = 40;
    }
    else
    {
        WriteInt(pabyShape + 36, static_cast<int>(nParts));
        WriteInt(pabyShape + 40, n);
        nXYOffset = 44 + 4 * static_cast<int>(nParts);
    }
    const int nZOffset = nXYOffset + 16 * n;  // range, then values
    const int nMOffset = nZOffset + (bZ ? 16 + 8 * n : 0);
    if (bZ)
    {
        WriteDouble(pabyShape + nZOffset, sEnv.MinZ);
        WriteDouble(pabyShape + nZOffset + 8, sEnv.MaxZ);
    }
    double dfMinM = std::numeric_limits<double>::infinity();
    double dfMaxM = -std::numeric_limits<double>::infinity();
    int iPoint = 0;
    auto WritePoint = [&](double x, double y, double z, double m)
    {
        WriteDouble(pabyShape + nXYOffset + 16 * iPoint, x);
        WriteDouble(pabyShape + nXYOffset + 16 * iPoint + 8, y);
        if (bZ)
            WriteDouble(pabyShape + nZOffset + 16 + 8 * iPoint, z);
        if (bM)
        {
            WriteDouble(pabyShape + nMOffset + 16 + 8 * iPoint, m);
            if (m < dfMinM)
                dfMinM = m;
            if (m > dfMaxM)
                dfMaxM = m;
        }
        iPoint++;
    };

    if (eFType == wkbMultiPoint)
    {
        for (const ZEKPoint *poPoint : apoPoints)
            WritePoint(poPoint->getX(), poPoint->getY(), poPoint->getZ(),
                       poPoint->getM());
    }
    else
    {
        for (size_t iPart = 0; iPart < apoParts.size(); iPart++)
        {
            WriteInt(pabyShape + 44 + 4 * static_cast<int>(iPart), iPoint);
            const ZEKSimpleCurve *poPart = apoParts[iPart];
            std::unique_ptr<ZEKLinearRing> poCopy;
            if (eFType == wkbPolygon || eFType == wkbMultiPolygon)
            {
                if (poPart->getNumPoints() < 3 || !poPart->get_IsClosed())
                    return ZEKERR_FAILURE;
                poCopy.reset(static_cast<ZEKLinearRing *>(poPart->clone()));
                const bool bCW = poCopy->isClockwise() != 0;
                // Shells run clockwise and holes counter-clockwise.
                if (abExterior[iPart] != bCW)
                    poCopy->reverseWindingOrder();
                poPart = poCopy.get();
            }
            for (int i = 0; i < poPart->getNumPoints(); i++)
                WritePoint(poPart->getX(i), poPart->getY(i), poPart->getZ(i),
                           poPart->getM(i));
        }
    }
    if (bM)
    {
        if (iPoint == 0)
            dfMinM = dfMaxM = 0;
        WriteDouble(pabyShape + nMOffset, dfMinM);
        WriteDouble(pabyShape + nMOffset + 8, dfMaxM);
    }
    return ZEKERR_NONE;
}
