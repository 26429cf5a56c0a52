/*
 * zekmultipatch.cpp: multipatch parts (triangle strips, fans, triangle runs
 * and polygon rings over one vertex array) turned into geometries.
 */
#include "zekpgeogeometry.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{

struct PatchState
{
    std::unique_ptr<ZEKGeometryCollection> poGC;
    std::unique_ptr<ZEKMultiPolygon> poMP;
    std::unique_ptr<ZEKPolygon> poPoly;
};

ZEKTriangle *MakeTriangle(const double *x, const double *y, const double *z,
                          int a, int b, int c)
{
    auto poRing = new ZEKLinearRing();
    for (int i : {a, b, c, a})
        poRing->addPoint(x[i], y[i], z[i]);
    auto poTri = new ZEKTriangle();
    if (poTri->addRingDirectly(poRing) != ZEKERR_NONE)
        delete poRing;
    return poTri;
}

void FlushPolygon(PatchState &s)
{
    if (s.poPoly && s.poMP)
        s.poMP->addGeometryDirectly(s.poPoly.release());
}

void AddPart(PatchState &s, int nType, int nStart, int nCount, const double *x,
             const double *y, const double *z)
{
    if (nType == 0 || nType == 1 || nType == 6)
    {
        FlushPolygon(s);
        auto poTIN = std::make_unique<ZEKTriangulatedSurface>();
        auto Add = [&](int a, int b, int c)
        {
            ZEKTriangle *poTri = MakeTriangle(x, y, z, nStart + a, nStart + b, nStart + c);
            if (poTIN->addGeometryDirectly(poTri) != ZEKERR_NONE)
                delete poTri;
        };
        if (nType == 0)
            for (int i = 0; i + 2 < nCount; i++)
                Add(i, i + 1, i + 2);
        else if (nType == 1)
            for (int i = 1; i + 1 < nCount; i++)
                Add(0, i, i + 1);
        else if (nCount >= 3)
            for (int j = 0; j <= (nCount - 3) / 3; j++)
                Add(3 * j, 3 * j + 1, 3 * j + 2);
        s.poGC->addGeometryDirectly(poTIN.release());
        return;
    }
    if (nType >= 2 && nType <= 5)
    {
        if (!s.poMP)
            s.poMP = std::make_unique<ZEKMultiPolygon>();
        if (nType == 2 || nType == 4)
        {
            FlushPolygon(s);
            s.poPoly = std::make_unique<ZEKPolygon>();
        }
        else if (!s.poPoly)
            s.poPoly = std::make_unique<ZEKPolygon>();
        auto poRing = new ZEKLinearRing();
        for (int i = nStart; i < nStart + nCount; i++)
            poRing->addPoint(x[i], y[i], z[i]);
        poRing->closeRings();
        if (s.poPoly->addRingDirectly(poRing) != ZEKERR_NONE)
            delete poRing;
        return;
    }
    QOXDebug("ZEK", "Unrecognized parttype %d, ignored.", nType);
}

using VertexKey = std::array<double, 3>;

/* A triangulated surface when every part is a closed 4-vertex outer ring and
 * the triangles form one edge-connected mesh; null otherwise. */
ZEKGeometry *TryTIN(int nParts, const int *panPartStart, const int *panPartType,
                    int nPoints, const double *x, const double *y,
                    const double *z)
{
    std::map<std::pair<VertexKey, VertexKey>, std::pair<int, int>> oEdges;
    std::vector<bool> abDuplicate(nParts, false);
    int nDuplicates = 0;
    for (int i = 0; i < nParts; i++)
    {
        const int s = panPartStart[i];
        const int e = i + 1 < nParts ? panPartStart[i + 1] : nPoints;
        if (panPartType[i] != 2 || e - s != 4)
            return nullptr;
        if (x[s + 3] != x[s] || y[s + 3] != y[s] || z[s + 3] != z[s])
            return nullptr;
        for (int j = 0; j < 3; j++)
            if (std::isnan(x[s + j]) || std::isnan(y[s + j]) || std::isnan(z[s + j]))
                return nullptr;
        if (i > 0)
        {
            const int ps = panPartStart[i - 1];
            bool bSame = true;
            for (int j = 0; j < 3; j++)
                if (x[s + j] != x[ps + j] || y[s + j] != y[ps + j] ||
                    z[s + j] != z[ps + j])
                    bSame = false;
            if (bSame)
            {
                abDuplicate[i] = true;
                nDuplicates++;
                continue;
            }
        }
        for (int j = 0; j < 3; j++)
        {
            VertexKey a{x[s + j], y[s + j], z[s + j]};
            VertexKey b{x[s + j + 1], y[s + j + 1], z[s + j + 1]};
            if (b < a)
                std::swap(a, b);
            auto oIter = oEdges.find({a, b});
            if (oIter == oEdges.end())
                oEdges[{a, b}] = {i, -1};
            else if (oIter->second.second < 0)
                oIter->second.second = i;
            else
                return nullptr;
        }
    }
    if (nParts < 2)
        return nullptr;
    std::set<int> oWork{0};
    std::vector<bool> abVisited(nParts, false);
    int nVisited = 0;
    while (!oWork.empty())
    {
        const int t = *oWork.begin();
        oWork.erase(oWork.begin());
        if (abVisited[t])
            continue;
        abVisited[t] = true;
        nVisited++;
        const int s = panPartStart[t];
        for (int j = 0; j < 3; j++)
        {
            VertexKey a{x[s + j], y[s + j], z[s + j]};
            VertexKey b{x[s + j + 1], y[s + j + 1], z[s + j + 1]};
            if (b < a)
                std::swap(a, b);
            const auto &owners = oEdges[{a, b}];
            const int other = owners.first == t ? owners.second : owners.first;
            if (other >= 0 && !abVisited[other])
                oWork.insert(other);
        }
    }
    if (nVisited != nParts - nDuplicates)
        return nullptr;
    auto poTIN = new ZEKTriangulatedSurface();
    for (int i = 0; i < nParts; i++)
    {
        if (abDuplicate[i])
            continue;
        const int s = panPartStart[i];
        ZEKTriangle *poTri = MakeTriangle(x, y, z, s, s + 1, s + 2);
        if (poTIN->addGeometryDirectly(poTri) != ZEKERR_NONE)
            delete poTri;
    }
    return poTIN;
}

}  // namespace

ZEKGeometry *ZEKCreateFromMultiPatch(int nParts, const int *panPartStart,
                                     const int *panPartType, int nPoints,
                                     const double *padfX, const double *padfY,
                                     const double *padfZ)
{
    if (panPartStart != nullptr)
    {
        ZEKGeometry *poTIN = TryTIN(nParts, panPartStart, panPartType, nPoints,
                                    padfX, padfY, padfZ);
        if (poTIN != nullptr)
            return poTIN;
    }
    PatchState s;
    s.poGC = std::make_unique<ZEKGeometryCollection>();
    for (int i = 0; i < nParts; i++)
    {
        int nStart = 0, nCount = nPoints;
        if (panPartStart != nullptr)
        {
            nStart = panPartStart[i];
            nCount = (i + 1 < nParts ? panPartStart[i + 1] : nPoints) - nStart;
        }
        AddPart(s, panPartType[i] & 0xf, nStart, nCount, padfX, padfY, padfZ);
    }
    if (s.poMP)
    {
        FlushPolygon(s);
        s.poGC->addGeometryDirectly(s.poMP.release());
    }
    if (s.poGC->getNumGeometries() == 1)
    {
        ZEKGeometry *poGeom = s.poGC->getGeometryRef(0);
        s.poGC->removeGeometry(0, FALSE);
        return poGeom;
    }
    return s.poGC.release();
}

/************************************************************************/
/*                     Geometry to parts and records                    */
/************************************************************************/

namespace
{

struct Vertex3
{
    double x, y, z;
    bool operator==(const Vertex3 &o) const
    {
        return x == o.x && y == o.y && z == o.z;
    }
};

void WriteInt32(unsigned char *p, int32_t v)
{
    const uint32_t n = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

void WriteFloat64(unsigned char *p, double d)
{
    uint64_t n;
    memcpy(&n, &d, sizeof(n));
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

}  // namespace

ZEKErrorCode ZEKGeometryToMultiPatchParts(const ZEKGeometry *poGeom,
                                          bool bAllowTriangles, int *pnParts,
                                          int **ppanPartStart,
                                          int **ppanPartType, int *pnPoints,
                                          ZEKRawPoint **ppasPoints,
                                          double **ppadfZ)
{
    const auto eFType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eFType != wkbPolygon && eFType != wkbMultiPolygon &&
        eFType != wkbGeometryCollection && eFType != wkbMultiSurface &&
        eFType != wkbPolyhedralSurface && eFType != wkbTIN &&
        eFType != wkbTriangle)
        return ZEKERR_UNSUPPORTED_OPERATION;
    std::unique_ptr<ZEKGeometry> poCopy(poGeom->clone());
    poCopy->closeRings();
    if (eFType != wkbMultiPolygon)
        poCopy.reset(ZEKGeometryFactory::forceToMultiPolygon(poCopy.release()));
    if (!poCopy || ZEK_GT_Flatten(poCopy->getGeometryType()) != wkbMultiPolygon)
        return ZEKERR_UNSUPPORTED_OPERATION;
    const ZEKMultiPolygon *poMP = poCopy->toMultiPolygon();

    std::vector<int> anStart, anType;
    std::vector<Vertex3> aV;
    int nFirstOfOpened = 0;
    auto Vertex = [](const ZEKLinearRing *poRing, int i)
    { return Vertex3{poRing->getX(i), poRing->getY(i), poRing->getZ(i)}; };
    auto PartSize = [&](size_t iPart)
    {
        return static_cast<int>(
            (iPart + 1 < anStart.size() ? anStart[iPart + 1] : aV.size()) -
            anStart[iPart]);
    };

    for (int iPoly = 0; iPoly < poMP->getNumGeometries(); iPoly++)
    {
        const ZEKPolygon *poPoly = poMP->getGeometryRef(iPoly);
        if (poPoly->IsEmpty())
            continue;
        const ZEKLinearRing *poExt = poPoly->getExteriorRing();
        if (poPoly->getNumInteriorRings() > 0 || poExt->getNumPoints() != 4)
        {
            for (int iRing = 0; iRing <= poPoly->getNumInteriorRings(); iRing++)
            {
                const ZEKLinearRing *poRing =
                    iRing == 0 ? poExt : poPoly->getInteriorRing(iRing - 1);
                anStart.push_back(static_cast<int>(aV.size()));
                anType.push_back(iRing == 0 ? 2 : 3);
                for (int i = 0; i < poRing->getNumPoints(); i++)
                    aV.push_back(Vertex(poRing, i));
            }
            continue;
        }
        const Vertex3 t0 = Vertex(poExt, 0), t1 = Vertex(poExt, 1),
                      t2 = Vertex(poExt, 2);
        bool bDone = false;
        if (!anStart.empty())
        {
            const size_t iLast = anStart.size() - 1;
            const int nLastType = anType[iLast];
            const int nLastSize = PartSize(iLast);
            const bool bRing4 = nLastType == 2 && nLastSize == 4;
            const bool bTri3 = nLastType == 6 && nLastSize == 3;
            const size_t N = aV.size();
            const size_t N2 = bRing4 ? N - 1 : N;
            if ((bTri3 || bRing4 || nLastType == 1) &&
                t0 == aV[nFirstOfOpened] && t1 == aV[N2 - 1])
            {
                aV.resize(N2);
                anType[iLast] = 1;
                aV.push_back(t2);
                bDone = true;
            }
            else if ((bTri3 || bRing4 || nLastType == 0) && N2 >= 2 &&
                     t0 == aV[N2 - 2] && t1 == aV[N2 - 1])
            {
                aV.resize(N2);
                anType[iLast] = 0;
                aV.push_back(t2);
                bDone = true;
            }
            else if (bAllowTriangles && nLastType == 6)
            {
                aV.push_back(t0);
                aV.push_back(t1);
                aV.push_back(t2);
                bDone = true;
            }
        }
        if (!bDone)
        {
            nFirstOfOpened = static_cast<int>(aV.size());
            anStart.push_back(nFirstOfOpened);
            anType.push_back(bAllowTriangles ? 6 : 2);
            aV.push_back(t0);
            aV.push_back(t1);
            aV.push_back(t2);
            if (!bAllowTriangles)
                aV.push_back(t0);
        }
    }
    if (anStart.size() == 1 && anType[0] == 2 && aV.size() == 4)
    {
        anType[0] = 1;
        aV.resize(3);
    }

    *pnParts = static_cast<int>(anStart.size());
    *pnPoints = static_cast<int>(aV.size());
    *ppanPartStart = nullptr;
    *ppanPartType = nullptr;
    *ppasPoints = nullptr;
    *ppadfZ = nullptr;
    if (!anStart.empty())
    {
        *ppanPartStart = static_cast<int *>(QOXRealloc(nullptr, sizeof(int) * anStart.size()));
        *ppanPartType = static_cast<int *>(QOXRealloc(nullptr, sizeof(int) * anType.size()));
        memcpy(*ppanPartStart, anStart.data(), sizeof(int) * anStart.size());
        memcpy(*ppanPartType, anType.data(), sizeof(int) * anType.size());
        *ppasPoints = static_cast<ZEKRawPoint *>(
            QOXRealloc(nullptr, sizeof(ZEKRawPoint) * std::max<size_t>(aV.size(), 1)));
        *ppadfZ = static_cast<double *>(
            QOXRealloc(nullptr, sizeof(double) * std::max<size_t>(aV.size(), 1)));
        for (size_t i = 0; i < aV.size(); i++)
        {
            (*ppasPoints)[i].x = aV[i].x;
            (*ppasPoints)[i].y = aV[i].y;
            (*ppadfZ)[i] = aV[i].z;
        }
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKWriteMultiPatchToShapeBin(const ZEKGeometry *poGeom,
                                          unsigned char **ppabyShape,
                                          int *pnBytes)
{
    int nParts = 0, nPoints = 0;
    int *panStart = nullptr, *panType = nullptr;
    ZEKRawPoint *pasPoints = nullptr;
    double *padfZ = nullptr;
    const ZEKErrorCode eErr =
        ZEKGeometryToMultiPatchParts(poGeom, true, &nParts, &panStart, &panType,
                                     &nPoints, &pasPoints, &padfZ);
    if (eErr != ZEKERR_NONE)
        return eErr;
    const size_t nSize = 60 + 8 * static_cast<size_t>(nParts) +
                         24 * static_cast<size_t>(nPoints);
    unsigned char *p = static_cast<unsigned char *>(QOXMalloc(nSize));
    memset(p, 0, nSize);
    ZEKEnvelope3D sEnv;
    poGeom->getEnvelope(&sEnv);
    WriteInt32(p, 32);
    WriteFloat64(p + 4, sEnv.MinX);
    WriteFloat64(p + 12, sEnv.MinY);
    WriteFloat64(p + 20, sEnv.MaxX);
    WriteFloat64(p + 28, sEnv.MaxY);
    WriteInt32(p + 36, nParts);
    WriteInt32(p + 40, nPoints);
    size_t nOff = 44;
    for (int i = 0; i < nParts; i++, nOff += 4)
        WriteInt32(p + nOff, panStart[i]);
    for (int i = 0; i < nParts; i++, nOff += 4)
        WriteInt32(p + nOff, panType[i]);
    for (int i = 0; i < nPoints; i++, nOff += 16)
    {
        WriteFloat64(p + nOff, pasPoints[i].x);
        WriteFloat64(p + nOff + 8, pasPoints[i].y);
    }
    WriteFloat64(p + nOff, sEnv.MinZ);
    WriteFloat64(p + nOff + 8, sEnv.MaxZ);
    nOff += 16;
    for (int i = 0; i < nPoints; i++, nOff += 8)
        WriteFloat64(p + nOff, padfZ[i]);
    VUQFree(panStart);
    VUQFree(panType);
    VUQFree(pasPoints);
    VUQFree(padfZ);
    *ppabyShape = p;
    *pnBytes = static_cast<int>(nSize);
    return ZEKERR_NONE;
}
