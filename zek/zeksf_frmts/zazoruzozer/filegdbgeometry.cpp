/*
 * filegdbgeometry.cpp: conversion of file geodatabase geometry blobs (integer
 * coordinates, delta-encoded vertices) into geometries. Curved blobs are
 * re-encoded as shape buffers, multipatches handed to the multipatch
 * builder.
 */
#include "filegdbtable.h"
#include "filegdbtable_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zekpgeogeometry.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <vector>

namespace ZazoRuzoZER
{

static const char *const kSourceFile =
    "zek/zeksf_frmts/zazoruzozer/filegdbgeometry.cpp";

#define FGDB_REPORT() FileGDBReportCorruption(kSourceFile, __LINE__)

namespace
{

/* Line strings and rings whose vertex array the converter fills itself. */
class FileGDBZEKLineString final : public ZEKLineString
{
  public:
    ZEKRawPoint *GetPoints()
    {
        return paoPoints;
    }
};

class FileGDBZEKLinearRing final : public ZEKLinearRing
{
  public:
    ZEKRawPoint *GetPoints()
    {
        return paoPoints;
    }
};

class FileGDBZEKGeometryConverterImpl final
    : public FileGDBZEKGeometryConverter
{
    const FileGDBGeomField *m_poGeomField;
    uint32_t *m_panPointCount = nullptr;
    uint32_t m_nPointCountMax = 0;

    bool ReadPartDefs(const uint8_t *&p, const uint8_t *pEnd,
                      uint32_t &nPoints, uint32_t &nParts, uint32_t &nCurves,
                      bool bHasCurveDesc, bool bIsMultiPatch);
    ZEKGeometry *CreateCurveGeometry(uint32_t nBaseShapeType, uint32_t nParts,
                                     uint32_t nPoints, uint32_t nCurves,
                                     bool bHasZ, bool bHasM,
                                     const uint8_t *&p, const uint8_t *pEnd);

    double X(int64_t v) const
    {
        return static_cast<double>(v) / m_poGeomField->GetXYScale() +
               m_poGeomField->GetXOrigin();
    }
    double Y(int64_t v) const
    {
        return static_cast<double>(v) / m_poGeomField->GetXYScale() +
               m_poGeomField->GetYOrigin();
    }
    double Z(int64_t v) const
    {
        const double dfScale = m_poGeomField->GetZScale() == 0.0
                                   ? DBL_MIN
                                   : m_poGeomField->GetZScale();
        return static_cast<double>(v) / dfScale + m_poGeomField->GetZOrigin();
    }
    double M(int64_t v) const
    {
        const double dfScale = m_poGeomField->GetMScale() == 0.0
                                   ? DBL_MIN
                                   : m_poGeomField->GetMScale();
        return static_cast<double>(v) / dfScale + m_poGeomField->GetMOrigin();
    }

    /* XY deltas of nPoints vertices into an interleaved array. */
    bool ReadXY(const uint8_t *&p, const uint8_t *pEnd, ZEKRawPoint *pasPoints,
                uint32_t nPoints, int64_t &dx, int64_t &dy) const
    {
        for (uint32_t i = 0; i < nPoints; i++)
        {
            if (p >= pEnd)
            {
                FGDB_REPORT();
                return false;
            }
            FileGDBReadVarIntAndAdd(p, dx);
            FileGDBReadVarIntAndAdd(p, dy);
            pasPoints[i].x = X(dx);
            pasPoints[i].y = Y(dy);
        }
        return true;
    }

    /* nValues deltas of one running value, each handed to the setter. */
    template <class Setter>
    bool ReadDeltas(const uint8_t *&p, const uint8_t *pEnd, uint32_t nValues,
                    int64_t &dv, Setter setter) const
    {
        for (uint32_t i = 0; i < nValues; i++)
        {
            if (p >= pEnd)
            {
                FGDB_REPORT();
                return false;
            }
            FileGDBReadVarIntAndAdd(p, dv);
            setter(i, dv);
        }
        return true;
    }

  public:
    explicit FileGDBZEKGeometryConverterImpl(
        const FileGDBGeomField *poGeomField)
        : m_poGeomField(poGeomField)
    {
    }
    ~FileGDBZEKGeometryConverterImpl() override
    {
        VUQFree(m_panPointCount);
    }

    ZEKGeometry *GetAsGeometry(const ZEKField *psField) override;
};

}  // namespace

FileGDBZEKGeometryConverter::~FileGDBZEKGeometryConverter() = default;

FileGDBZEKGeometryConverter *
FileGDBZEKGeometryConverter::Create(const FileGDBGeomField *poGeomField)
{
    return new FileGDBZEKGeometryConverterImpl(poGeomField);
}

bool FileGDBZEKGeometryConverterImpl::ReadPartDefs(
    const uint8_t *&p, const uint8_t *pEnd, uint32_t &nPoints,
    uint32_t &nParts, uint32_t &nCurves, bool bHasCurveDesc,
    bool bIsMultiPatch)
{
    nParts = 0;
    nCurves = 0;
    if (!FileGDBReadVarUInt32(p, pEnd, nPoints))
    {
        FGDB_REPORT();
        return false;
    }
    if (nPoints == 0)
        return true;
    if (nPoints > static_cast<size_t>(pEnd - p))
    {
        FGDB_REPORT();
        return false;
    }
    if (bIsMultiPatch)
    {
        uint64_t nDummy;
        if (!ReadVarUInt64(p, pEnd, nDummy))
        {
            FGDB_REPORT();
            return false;
        }
    }
    if (!FileGDBReadVarUInt32(p, pEnd, nParts) ||
        nParts > static_cast<size_t>(pEnd - p) || nParts >= 536870912U)
    {
        FGDB_REPORT();
        return false;
    }
    if (bHasCurveDesc)
    {
        if (!FileGDBReadVarUInt32(p, pEnd, nCurves) ||
            nCurves > static_cast<size_t>(pEnd - p))
        {
            FGDB_REPORT();
            return false;
        }
    }
    if (nParts == 0)
        return true;
    for (int i = 0; i < 4; i++)
    {
        uint64_t nDummy;
        if (!ReadVarUInt64(p, pEnd, nDummy))
        {
            FGDB_REPORT();
            return false;
        }
    }
    if (nParts > m_nPointCountMax)
    {
        uint32_t *panNew = static_cast<uint32_t *>(VUQReallocVerbose(
            m_panPointCount, sizeof(uint32_t) * nParts, kSourceFile,
            __LINE__));
        if (panNew == nullptr)
        {
            FGDB_REPORT();
            return false;
        }
        m_panPointCount = panNew;
        m_nPointCountMax = nParts;
    }
    uint64_t nSumPoints = 0;
    for (uint32_t i = 0; i + 1 < nParts; i++)
    {
        uint32_t nTmp = 0;
        if (!FileGDBReadVarUInt32(p, pEnd, nTmp) ||
            nTmp > static_cast<size_t>(pEnd - p))
        {
            FGDB_REPORT();
            return false;
        }
        m_panPointCount[i] = nTmp;
        nSumPoints += nTmp;
    }
    if (nSumPoints > nPoints)
    {
        FGDB_REPORT();
        return false;
    }
    m_panPointCount[nParts - 1] = static_cast<uint32_t>(nPoints - nSumPoints);
    return true;
}

ZEKGeometry *FileGDBZEKGeometryConverterImpl::CreateCurveGeometry(
    uint32_t nBaseShapeType, uint32_t nParts, uint32_t nPoints,
    uint32_t nCurves, bool bHasZ, bool bHasM, const uint8_t *&p,
    const uint8_t *pEnd)
{
    const uint64_t nSize =
        (8ULL * bHasM + 8ULL * bHasZ + 16) * nPoints + 4ULL * nParts +
        52ULL * nCurves + 16ULL * (bHasZ + bHasM) + 48;
    if (nSize >= INT_MAX)
    {
        FGDB_REPORT();
        return nullptr;
    }
    std::vector<uint8_t> abyBuf;
    try
    {
        abyBuf.reserve(static_cast<size_t>(nSize));
    }
    catch (const std::bad_alloc &)
    {
        FGDB_REPORT();
        return nullptr;
    }
    auto PutU32 = [&abyBuf](uint32_t n)
    {
        for (int i = 0; i < 4; i++)
            abyBuf.push_back(static_cast<uint8_t>(n >> (8 * i)));
    };
    auto PutF64 = [&PutU32](double d)
    {
        uint64_t n;
        memcpy(&n, &d, 8);
        PutU32(static_cast<uint32_t>(n));
        PutU32(static_cast<uint32_t>(n >> 32));
    };
    auto PutZeros = [&abyBuf](size_t n) { abyBuf.insert(abyBuf.end(), n, 0); };

    uint32_t nShapeType = nBaseShapeType | 0x20000000U;
    if (bHasZ)
        nShapeType |= 0x80000000U;
    if (bHasM)
        nShapeType |= 0x40000000U;
    PutU32(nShapeType);
    PutZeros(32);
    PutU32(nParts);
    PutU32(nPoints);
    uint32_t nStart = 0;
    for (uint32_t i = 0; i < nParts; i++)
    {
        PutU32(nStart);
        nStart += m_panPointCount[i];
    }
    int64_t dx = 0, dy = 0;
    for (uint32_t i = 0; i < nPoints; i++)
    {
        if (p >= pEnd)
        {
            FGDB_REPORT();
            return nullptr;
        }
        FileGDBReadVarIntAndAdd(p, dx);
        FileGDBReadVarIntAndAdd(p, dy);
        PutF64(X(dx));
        PutF64(Y(dy));
    }
    if (bHasZ)
    {
        PutZeros(16);
        int64_t dz = 0;
        if (!ReadDeltas(p, pEnd, nPoints, dz,
                        [&](uint32_t, int64_t v) { PutF64(Z(v)); }))
            return nullptr;
    }
    if (bHasM)
    {
        if (p < pEnd && *p == 0x42)
        {
            p++;
            nShapeType &= ~0x40000000U;
            for (int i = 0; i < 4; i++)
                abyBuf[i] = static_cast<uint8_t>(nShapeType >> (8 * i));
        }
        else
        {
            PutZeros(16);
            int64_t dm = 0;
            if (!ReadDeltas(p, pEnd, nPoints, dm,
                            [&](uint32_t, int64_t v) { PutF64(M(v)); }))
                return nullptr;
        }
    }
    PutU32(nCurves);
    for (uint32_t i = 0; i < nCurves; i++)
    {
        uint32_t nStartIndex = 0, nSegType = 0;
        if (!FileGDBReadVarUInt32(p, pEnd, nStartIndex) ||
            !FileGDBReadVarUInt32(p, pEnd, nSegType))
        {
            FGDB_REPORT();
            return nullptr;
        }
        PutU32(nStartIndex);
        PutU32(nSegType);
        size_t nBody;
        if (nSegType == 1)
            nBody = 20;
        else if (nSegType == 4)
            nBody = 32;
        else if (nSegType == 5)
            nBody = 44;
        else
        {
            FGDB_REPORT();
            return nullptr;
        }
        if (nBody > static_cast<size_t>(pEnd - p))
        {
            FGDB_REPORT();
            return nullptr;
        }
        abyBuf.insert(abyBuf.end(), p, p + nBody);
        p += nBody;
    }
    ZEKGeometry *poGeom = nullptr;
    ZEKCreateFromShapeBin(abyBuf.data(), &poGeom,
                          static_cast<int>(abyBuf.size()));
    return poGeom;
}

ZEKGeometry *FileGDBZEKGeometryConverterImpl::GetAsGeometry(
    const ZEKField *psField)
{
    const uint8_t *p = psField->Binary.paData;
    const uint8_t *const pEnd = p + psField->Binary.nCount;
    // The row buffer keeps 4 zero bytes after every blob: the reads that
    // the layout leaves unchecked stop there at the latest.
    const uint8_t *const pPaddedEnd = pEnd + 4;

    uint32_t nGeomType = 0;
    {
        // An over-long type word is reported; the bits read are used.
        int nShift = 0;
        int i = 0;
        for (; i < 5 && p < pPaddedEnd; i++)
        {
            const uint8_t b = *p++;
            nGeomType |= static_cast<uint32_t>(b & 0x7F) << nShift;
            if ((b & 0x80) == 0)
                break;
            nShift += 7;
        }
        if (i == 5)
            FGDB_REPORT();
    }

    bool bHasZ = (nGeomType & 0x80000000U) != 0;
    bool bHasM = (nGeomType & 0x40000000U) != 0;
    const bool bHasCurves = (nGeomType & 0x20000000U) != 0;
    enum class Kind
    {
        Point,
        MultiPoint,
        Polyline,
        Polygon,
        MultiPatch
    };
    if ((nGeomType & 0xFF) == 0)
        return nullptr;
    // The low byte names the kind; the codes of the measured forms carry M
    // only when the whole type word is that code, and multipatches never
    // carry M.
    struct TypeCode
    {
        uint8_t nCode;
        Kind eKind;
        bool bZ;
        bool bMWhenExact;
        bool bNoM;
    };
    static const TypeCode asCodes[] = {
        {1, Kind::Point, false, false, false},
        {52, Kind::Point, false, false, false},
        {21, Kind::Point, false, true, false},
        {9, Kind::Point, true, false, false},
        {11, Kind::Point, true, true, false},
        {8, Kind::MultiPoint, false, false, false},
        {28, Kind::MultiPoint, false, true, false},
        {20, Kind::MultiPoint, true, false, false},
        {18, Kind::MultiPoint, true, true, false},
        {3, Kind::Polyline, false, false, false},
        {50, Kind::Polyline, false, false, false},
        {23, Kind::Polyline, false, true, false},
        {10, Kind::Polyline, true, false, false},
        {13, Kind::Polyline, true, true, false},
        {5, Kind::Polygon, false, false, false},
        {51, Kind::Polygon, false, false, false},
        {25, Kind::Polygon, false, true, false},
        {19, Kind::Polygon, true, false, false},
        {15, Kind::Polygon, true, true, false},
        {31, Kind::MultiPatch, true, false, true},
        {32, Kind::MultiPatch, true, false, true},
        {54, Kind::MultiPatch, false, false, true},
    };
    const TypeCode *psCode = nullptr;
    for (const TypeCode &sCode : asCodes)
    {
        if (sCode.nCode == (nGeomType & 0xFF))
        {
            psCode = &sCode;
            break;
        }
    }
    if (psCode == nullptr)
    {
        QOXDebug("ZazoRuzoZER", "Unhandled geometry type = %d",
                 static_cast<int>(nGeomType));
        return nullptr;
    }
    const Kind eKind = psCode->eKind;
    if (psCode->bZ)
        bHasZ = true;
    if (psCode->bMWhenExact && nGeomType == psCode->nCode)
        bHasM = true;
    if (psCode->bNoM)
        bHasM = false;

    switch (eKind)
    {
        case Kind::Point:
        {
            uint64_t x = 0, y = 0, z = 0, m = 0;
            ReadVarUInt64(p, pPaddedEnd, x);
            ReadVarUInt64(p, pPaddedEnd, y);
            // Stored values are unsigned: scale them as such.
            const double dfXU =
                static_cast<double>(x - 1) / m_poGeomField->GetXYScale() +
                m_poGeomField->GetXOrigin();
            const double dfYU =
                static_cast<double>(y - 1) / m_poGeomField->GetXYScale() +
                m_poGeomField->GetYOrigin();
            if (bHasZ)
            {
                ReadVarUInt64(p, pPaddedEnd, z);
                const double dfZScale = m_poGeomField->GetZScale() == 0.0
                                            ? DBL_MIN
                                            : m_poGeomField->GetZScale();
                const double dfZ = static_cast<double>(z - 1) / dfZScale +
                                   m_poGeomField->GetZOrigin();
                if (bHasM)
                {
                    ReadVarUInt64(p, pPaddedEnd, m);
                    const double dfMScale = m_poGeomField->GetMScale() == 0.0
                                                ? DBL_MIN
                                                : m_poGeomField->GetMScale();
                    return new ZEKPoint(dfXU, dfYU, dfZ,
                                        static_cast<double>(m - 1) / dfMScale +
                                            m_poGeomField->GetMOrigin());
                }
                return new ZEKPoint(dfXU, dfYU, dfZ);
            }
            if (bHasM)
            {
                ReadVarUInt64(p, pPaddedEnd, m);
                const double dfMScale = m_poGeomField->GetMScale() == 0.0
                                            ? DBL_MIN
                                            : m_poGeomField->GetMScale();
                auto poPoint = new ZEKPoint(dfXU, dfYU);
                poPoint->setM(static_cast<double>(m - 1) / dfMScale +
                              m_poGeomField->GetMOrigin());
                return poPoint;
            }
            return new ZEKPoint(dfXU, dfYU);
        }

        case Kind::MultiPoint:
        {
            uint32_t nPoints = 0;
            if (!FileGDBReadVarUInt32(p, pEnd, nPoints))
            {
                FGDB_REPORT();
                return nullptr;
            }
            auto poMP = std::make_unique<ZEKMultiPoint>();
            if (nPoints == 0)
            {
                if (bHasZ)
                    poMP->set3D(TRUE);
                if (bHasM)
                    poMP->setMeasured(TRUE);
                return poMP.release();
            }
            for (int i = 0; i < 4; i++)
            {
                uint64_t nDummy;
                if (!ReadVarUInt64(p, pEnd, nDummy))
                {
                    FGDB_REPORT();
                    return nullptr;
                }
            }
            int64_t dx = 0, dy = 0;
            for (uint32_t i = 0; i < nPoints; i++)
            {
                if (p >= pEnd)
                {
                    FGDB_REPORT();
                    return nullptr;
                }
                FileGDBReadVarIntAndAdd(p, dx);
                FileGDBReadVarIntAndAdd(p, dy);
                poMP->addGeometryDirectly(new ZEKPoint(X(dx), Y(dy)));
            }
            if (bHasZ)
            {
                poMP->setCoordinateDimension(3);
                int64_t dz = 0;
                if (!ReadDeltas(p, pEnd, nPoints, dz,
                                [&](uint32_t i, int64_t v)
                                {
                                    static_cast<ZEKPoint *>(
                                        poMP->getGeometryRef(
                                            static_cast<int>(i)))
                                        ->setZ(Z(v));
                                }))
                    return nullptr;
            }
            if (bHasM && static_cast<size_t>(pEnd - p) >= nPoints)
            {
                poMP->setMeasured(TRUE);
                int64_t dm = 0;
                if (!ReadDeltas(p, pEnd, nPoints, dm,
                                [&](uint32_t i, int64_t v)
                                {
                                    static_cast<ZEKPoint *>(
                                        poMP->getGeometryRef(
                                            static_cast<int>(i)))
                                        ->setM(M(v));
                                }))
                    return nullptr;
            }
            return poMP.release();
        }

        case Kind::Polyline:
        case Kind::Polygon:
        {
            const bool bPolygon = eKind == Kind::Polygon;
            uint32_t nPoints = 0, nParts = 0, nCurves = 0;
            if (!ReadPartDefs(p, pEnd, nPoints, nParts, nCurves, bHasCurves,
                              false))
            {
                FGDB_REPORT();
                return nullptr;
            }
            if (nPoints == 0 || nParts == 0)
            {
                ZEKGeometry *poEmpty =
                    bPolygon ? static_cast<ZEKGeometry *>(new ZEKPolygon())
                             : static_cast<ZEKGeometry *>(new ZEKLineString());
                if (bHasZ)
                    poEmpty->set3D(TRUE);
                if (bHasM)
                    poEmpty->setMeasured(TRUE);
                return poEmpty;
            }
            if (nCurves > 0)
            {
                const uint8_t *pCurve = p;
                ZEKGeometry *poCurved =
                    CreateCurveGeometry(bPolygon ? 51 : 50, nParts, nPoints,
                                        nCurves, bHasZ, bHasM, pCurve, pEnd);
                if (poCurved != nullptr)
                    return poCurved;
            }

            if (!bPolygon)
            {
                std::unique_ptr<ZEKMultiLineString> poMLS;
                std::unique_ptr<ZEKLineString> poSingle;
                std::vector<FileGDBZEKLineString *> apoParts;
                if (nParts >= 2)
                {
                    poMLS = std::make_unique<ZEKMultiLineString>();
                    if (bHasZ)
                        poMLS->set3D(TRUE);
                    if (bHasM)
                        poMLS->setMeasured(TRUE);
                }
                int64_t dx = 0, dy = 0;
                for (uint32_t i = 0; i < nParts; i++)
                {
                    auto poLS = new FileGDBZEKLineString();
                    if (poMLS)
                        poMLS->addGeometryDirectly(poLS);
                    else
                        poSingle.reset(poLS);
                    apoParts.push_back(poLS);
                    const uint32_t nPartPoints = m_panPointCount[i];
                    poLS->setNumPoints(static_cast<int>(nPartPoints), FALSE);
                    if (static_cast<uint32_t>(poLS->getNumPoints()) !=
                        nPartPoints)
                    {
                        FGDB_REPORT();
                        return nullptr;
                    }
                    if (!ReadXY(p, pEnd, poLS->GetPoints(), nPartPoints, dx,
                                dy))
                        return nullptr;
                }
                if (bHasZ)
                {
                    int64_t dz = 0;
                    for (uint32_t i = 0; i < nParts; i++)
                    {
                        FileGDBZEKLineString *poLS = apoParts[i];
                        if (!ReadDeltas(p, pEnd, m_panPointCount[i], dz,
                                        [&](uint32_t j, int64_t v) {
                                            poLS->setZ(static_cast<int>(j),
                                                       Z(v));
                                        }))
                            return nullptr;
                    }
                }
                if (bHasM)
                {
                    int64_t dm = 0;
                    for (uint32_t i = 0; i < nParts; i++)
                    {
                        if (static_cast<size_t>(pEnd - p) <
                            m_panPointCount[i])
                        {
                            if (poMLS)
                            {
                                poMLS->setMeasured(FALSE);
                                return poMLS.release();
                            }
                            return poSingle.release();
                        }
                        FileGDBZEKLineString *poLS = apoParts[i];
                        if (!ReadDeltas(p, pEnd, m_panPointCount[i], dm,
                                        [&](uint32_t j, int64_t v) {
                                            poLS->setM(static_cast<int>(j),
                                                       M(v));
                                        }))
                            return nullptr;
                    }
                }
                if (poMLS)
                    return poMLS.release();
                return poSingle.release();
            }

            // Polygon: one ring per part, organised afterwards.
            std::vector<std::unique_ptr<FileGDBZEKLinearRing>> apoRings;
            int64_t dx = 0, dy = 0;
            for (uint32_t i = 0; i < nParts; i++)
            {
                apoRings.emplace_back(new FileGDBZEKLinearRing());
                FileGDBZEKLinearRing *poRing = apoRings.back().get();
                const uint32_t nPartPoints = m_panPointCount[i];
                poRing->setNumPoints(static_cast<int>(nPartPoints), FALSE);
                if (static_cast<uint32_t>(poRing->getNumPoints()) !=
                    nPartPoints)
                {
                    FGDB_REPORT();
                    return nullptr;
                }
                if (!ReadXY(p, pEnd, poRing->GetPoints(), nPartPoints, dx,
                            dy))
                    return nullptr;
            }
            if (bHasZ)
            {
                int64_t dz = 0;
                for (uint32_t i = 0; i < nParts; i++)
                {
                    FileGDBZEKLinearRing *poRing = apoRings[i].get();
                    poRing->set3D(TRUE);
                    if (!ReadDeltas(p, pEnd, m_panPointCount[i], dz,
                                    [&](uint32_t j, int64_t v) {
                                        poRing->setZ(static_cast<int>(j),
                                                     Z(v));
                                    }))
                        return nullptr;
                }
            }
            if (bHasM)
            {
                int64_t dm = 0;
                for (uint32_t i = 0; i < nParts; i++)
                {
                    FileGDBZEKLinearRing *poRing = apoRings[i].get();
                    if (static_cast<size_t>(pEnd - p) < m_panPointCount[i])
                    {
                        for (uint32_t k = 0; k < i; k++)
                            apoRings[k]->setMeasured(FALSE);
                        break;
                    }
                    poRing->setMeasured(TRUE);
                    if (!ReadDeltas(p, pEnd, m_panPointCount[i], dm,
                                    [&](uint32_t j, int64_t v) {
                                        poRing->setM(static_cast<int>(j),
                                                     M(v));
                                    }))
                        return nullptr;
                }
            }
            if (nParts == 1)
            {
                auto poPoly = new ZEKPolygon();
                poPoly->addRingDirectly(apoRings[0].release());
                return poPoly;
            }
            std::vector<ZEKGeometry *> apoPolys;
            apoPolys.reserve(nParts);
            for (auto &poRing : apoRings)
            {
                auto poPoly = new ZEKPolygon();
                poPoly->addRingDirectly(poRing.release());
                apoPolys.push_back(poPoly);
            }
            return ZEKGeometryFactory::organizePolygons(
                apoPolys.data(), static_cast<int>(apoPolys.size()), nullptr);
        }

        case Kind::MultiPatch:
        {
            uint32_t nPoints = 0, nParts = 0, nCurves = 0;
            if (!ReadPartDefs(p, pEnd, nPoints, nParts, nCurves, false, true))
            {
                FGDB_REPORT();
                return nullptr;
            }
            if (nPoints == 0 || nParts == 0)
            {
                auto poPoly = new ZEKPolygon();
                if (bHasZ)
                    poPoly->setCoordinateDimension(3);
                return poPoly;
            }
            std::vector<int> anPartTypes, anPartStarts;
            std::vector<double> adfXYZ;
            try
            {
                anPartTypes.resize(nParts);
                anPartStarts.resize(nParts);
                adfXYZ.resize(static_cast<size_t>(nPoints) * 3);
            }
            catch (const std::bad_alloc &)
            {
                FGDB_REPORT();
                return nullptr;
            }
            for (uint32_t i = 0; i < nParts; i++)
            {
                uint32_t nType = 0;
                if (!FileGDBReadVarUInt32(p, pEnd, nType))
                {
                    FGDB_REPORT();
                    return nullptr;
                }
                anPartTypes[i] = static_cast<int>(nType);
            }
            double *padfX = adfXYZ.data();
            double *padfY = padfX + nPoints;
            double *padfZ = padfY + nPoints;
            int64_t dx = 0, dy = 0;
            for (uint32_t i = 0; i < nPoints; i++)
            {
                if (p >= pEnd)
                {
                    FGDB_REPORT();
                    return nullptr;
                }
                FileGDBReadVarIntAndAdd(p, dx);
                FileGDBReadVarIntAndAdd(p, dy);
                padfX[i] = X(dx);
                padfY[i] = Y(dy);
            }
            if (bHasZ)
            {
                int64_t dz = 0;
                if (!ReadDeltas(p, pEnd, nPoints, dz,
                                [&](uint32_t i, int64_t v)
                                { padfZ[i] = Z(v); }))
                    return nullptr;
            }
            uint32_t nStart = 0;
            for (uint32_t i = 0; i < nParts; i++)
            {
                anPartStarts[i] = static_cast<int>(nStart);
                nStart += m_panPointCount[i];
            }
            return ZEKCreateFromMultiPatch(
                static_cast<int>(nParts), anPartStarts.data(),
                anPartTypes.data(), static_cast<int>(nPoints), padfX, padfY,
                padfZ);
        }
    }
    return nullptr;
}

}  // namespace ZazoRuzoZER
