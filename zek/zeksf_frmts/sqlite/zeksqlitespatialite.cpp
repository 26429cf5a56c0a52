/*
 * zeksqlitespatialite.cpp: the SpatiaLite geometry blob: a 43-byte header
 * (start marker, byte order, SRID, bounding rectangle, MBR marker, class
 * code), a body per class, and the 0xFE end marker. Decoding never reads
 * past the given size: every count is bounded before its product is used.
 */
#include "zeksqlitebase.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace
{

constexpr int kSpatiaLiteHeaderSize = 43;
constexpr int kSpatiaLiteMinBlobSize = 44;
constexpr int kMaxRecursionLevel = 32;

/* ---- byte-order aware reading and writing ---- */

bool NeedSwap(ZEKwkbByteOrder eByteOrder)
{
#ifdef QOX_LSB
    return eByteOrder == wkbXDR;
#else
    return eByteOrder == wkbNDR;
#endif
}

/* Values of 4 or 8 bytes travel through an unsigned word of their size,
 * which is where a foreign byte order is undone: memcpy keeps the reads
 * and writes free of alignment and aliasing trouble. */
inline uint32_t SwapWord(uint32_t nVal)
{
    return QOX_SWAP32(nVal);
}

inline uint64_t SwapWord(uint64_t nVal)
{
    return QOX_SWAP64(nVal);
}

template <class T> T ReadValue(const unsigned char *pabyData, bool bSwap)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "4 or 8 byte values");
    using Word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    Word nVal;
    memcpy(&nVal, pabyData, sizeof(Word));
    if (bSwap)
        nVal = SwapWord(nVal);
    T value;
    memcpy(&value, &nVal, sizeof(T));
    return value;
}

template <class T>
void WriteValue(unsigned char *pabyData, T value, bool bSwap)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "4 or 8 byte values");
    using Word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    Word nVal;
    memcpy(&nVal, &value, sizeof(Word));
    if (bSwap)
        nVal = SwapWord(nVal);
    memcpy(pabyData, &nVal, sizeof(Word));
}

int32_t ReadInt32(const unsigned char *pabyData, bool bSwap)
{
    return ReadValue<int32_t>(pabyData, bSwap);
}

double ReadDouble(const unsigned char *pabyData, bool bSwap)
{
    return ReadValue<double>(pabyData, bSwap);
}

float ReadFloat(const unsigned char *pabyData, bool bSwap)
{
    return ReadValue<float>(pabyData, bSwap);
}

void WriteInt32(unsigned char *pabyData, int32_t nVal, bool bSwap)
{
    WriteValue(pabyData, nVal, bSwap);
}

void WriteDouble(unsigned char *pabyData, double dfVal, bool bSwap)
{
    WriteValue(pabyData, dfVal, bSwap);
}

void WriteFloat(unsigned char *pabyData, float fVal, bool bSwap)
{
    WriteValue(pabyData, fVal, bSwap);
}

/* ---- class codes ---- */

bool IsKnownClassCode(int nCode)
{
    const bool bCompressed = nCode >= 1000000;
    const int nNoCompr = bCompressed ? nCode - 1000000 : nCode;
    const int nDim = nNoCompr / 1000;
    const int nBase = nNoCompr % 1000;
    if (nNoCompr < 0 || nDim > 3 || nBase < 1 || nBase > 7)
        return false;
    // Compressed points and multipoints do not exist.
    if (bCompressed && (nBase == 1 || nBase == 4))
        return false;
    return true;
}

ZEKwkbGeometryType ClassCodeToGeomType(int nCode)
{
    if (!IsKnownClassCode(nCode))
        return wkbUnknown;
    const int nNoCompr = nCode >= 1000000 ? nCode - 1000000 : nCode;
    const int nDim = nNoCompr / 1000;
    const auto eBase = static_cast<ZEKwkbGeometryType>(nNoCompr % 1000);
    switch (nDim)
    {
        case 1:
            return ZEK_GT_SetZ(eBase);
        case 2:
            return static_cast<ZEKwkbGeometryType>(eBase + 2000);
        case 3:
            return static_cast<ZEKwkbGeometryType>(eBase + 3000);
        default:
            return eBase;
    }
}

/* Bounds on point counts so that count times point size fits in int32. */
int MaxPointCount(int nDim, bool bCompressed)
{
    if (!bCompressed)
    {
        switch (nDim)
        {
            case 0:
                return 134217728;
            case 1:
            case 2:
                return 89478486;
            default:
                return 67108864;
        }
    }
    switch (nDim)
    {
        case 0:
            return 268435454;
        case 1:
            return 178956969;
        case 2:
            return 134217727;
        default:
            return 107374182;
    }
}

/* Bytes that P points need after the count. */
int64_t PointBytes(int nDim, bool bCompressed, int64_t nPoints)
{
    if (!bCompressed)
    {
        const int nSize = nDim == 0 ? 16 : nDim == 3 ? 32 : 24;
        return nPoints * nSize;
    }
    switch (nDim)
    {
        case 0:
            return 8 * nPoints + 16;
        case 1:
            return 12 * nPoints + 24;
        case 2:
            return 16 * nPoints + 16;
        default:
            return 20 * nPoints + 24;
    }
}

/* Reads nPoints points of a (possibly compressed) line string or ring. The
 * caller has checked that the bytes are there. */
void ReadPoints(ZEKSimpleCurve *poCurve, const unsigned char *pabyData,
                int nPoints, int nDim, bool bCompressed, bool bSwap)
{
    const bool bHasZ = nDim == 1 || nDim == 3;
    const bool bHasM = nDim == 2 || nDim == 3;
    if (bHasZ)
        poCurve->set3D(TRUE);
    if (bHasM)
        poCurve->setMeasured(TRUE);
    poCurve->setNumPoints(nPoints, FALSE);

    if (!bCompressed && nDim == 0 && !bSwap && nPoints > 0)
    {
        // The bulk of stored data: copy the X, Y pairs in one block.
        poCurve->setPoints(nPoints,
                           reinterpret_cast<const ZEKRawPoint *>(pabyData),
                           nullptr);
        return;
    }

    const int nFullSize = nDim == 0 ? 16 : nDim == 3 ? 32 : 24;
    const int nComprSize = nDim == 0 ? 8 : nDim == 1 ? 12 : nDim == 2 ? 16 : 20;
    int nOffset = 0;
    double dfX = 0;
    double dfY = 0;
    double dfZ = 0;
    double dfM = 0;
    for (int i = 0; i < nPoints; ++i)
    {
        if (!bCompressed || i == 0 || i == nPoints - 1)
        {
            dfX = ReadDouble(pabyData + nOffset, bSwap);
            dfY = ReadDouble(pabyData + nOffset + 8, bSwap);
            int nSub = 16;
            if (bHasZ)
            {
                dfZ = ReadDouble(pabyData + nOffset + nSub, bSwap);
                nSub += 8;
            }
            if (bHasM)
                dfM = ReadDouble(pabyData + nOffset + nSub, bSwap);
            nOffset += nFullSize;
        }
        else
        {
            dfX += ReadFloat(pabyData + nOffset, bSwap);
            dfY += ReadFloat(pabyData + nOffset + 4, bSwap);
            int nSub = 8;
            if (bHasZ)
            {
                dfZ += ReadFloat(pabyData + nOffset + nSub, bSwap);
                nSub += 4;
            }
            if (bHasM)
                dfM = ReadDouble(pabyData + nOffset + nSub, bSwap);
            nOffset += nComprSize;
        }
        if (bHasZ && bHasM)
            poCurve->setPoint(i, dfX, dfY, dfZ, dfM);
        else if (bHasZ)
            poCurve->setPoint(i, dfX, dfY, dfZ);
        else if (bHasM)
            poCurve->setPointM(i, dfX, dfY, dfM);
        else
            poCurve->setPoint(i, dfX, dfY);
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Decoding                                                            */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteImportSpatiaLiteGeometryBody(
    const unsigned char *pabyData, ZEKGeometry **ppoReturn, int nBytes,
    ZEKwkbByteOrder eByteOrder, int *pnBytesConsumed, int nRecLevel)
{
    *ppoReturn = nullptr;
    if (nRecLevel == kMaxRecursionLevel)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels (%d) while parsing "
                 "Spatialite geometry.",
                 kMaxRecursionLevel);
        return ZEKERR_CORRUPT_DATA;
    }
    if (nBytes < 4)
        return ZEKERR_NOT_ENOUGH_DATA;

    const bool bSwap = NeedSwap(eByteOrder);
    const int nCode = ReadInt32(pabyData, bSwap);
    if (!IsKnownClassCode(nCode))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    const bool bCompressed = nCode >= 1000000;
    const int nNoCompr = bCompressed ? nCode - 1000000 : nCode;
    const int nDim = nNoCompr / 1000;
    const int nBase = nNoCompr % 1000;
    const bool bHasZ = nDim == 1 || nDim == 3;
    const bool bHasM = nDim == 2 || nDim == 3;

    if (nBase == 1)
    {
        const int nNeeded = nDim == 0 ? 20 : nDim == 3 ? 36 : 28;
        if (nBytes < nNeeded)
            return ZEKERR_NOT_ENOUGH_DATA;
        const double dfX = ReadDouble(pabyData + 4, bSwap);
        const double dfY = ReadDouble(pabyData + 12, bSwap);
        ZEKPoint *poPoint = nullptr;
        if (nDim == 0)
            poPoint = new ZEKPoint(dfX, dfY);
        else if (nDim == 1)
            poPoint = new ZEKPoint(dfX, dfY, ReadDouble(pabyData + 20, bSwap));
        else if (nDim == 2)
        {
            poPoint = new ZEKPoint(dfX, dfY);
            poPoint->setM(ReadDouble(pabyData + 20, bSwap));
        }
        else
            poPoint = new ZEKPoint(dfX, dfY, ReadDouble(pabyData + 20, bSwap),
                                   ReadDouble(pabyData + 28, bSwap));
        *ppoReturn = poPoint;
        if (pnBytesConsumed)
            *pnBytesConsumed = nNeeded;
        return ZEKERR_NONE;
    }

    if (nBase == 2)
    {
        if (nBytes < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int nPoints = ReadInt32(pabyData + 4, bSwap);
        if (nPoints < 0 || nPoints >= MaxPointCount(nDim, bCompressed))
            return ZEKERR_CORRUPT_DATA;
        const int64_t nPointBytes = PointBytes(nDim, bCompressed, nPoints);
        if (nBytes - 8 < nPointBytes)
            return ZEKERR_NOT_ENOUGH_DATA;
        auto poLS = new ZEKLineString();
        ReadPoints(poLS, pabyData + 8, nPoints, nDim, bCompressed, bSwap);
        *ppoReturn = poLS;
        if (pnBytesConsumed)
        {
            // The bytes the points really used: a compressed line of fewer
            // than two points has no in-between or last point.
            int64_t nUsed = nPointBytes;
            if (bCompressed)
            {
                const int nFull = nDim == 0 ? 16 : nDim == 3 ? 32 : 24;
                const int nCompr =
                    nDim == 0 ? 8 : nDim == 1 ? 12 : nDim == 2 ? 16 : 20;
                nUsed = nPoints == 0   ? 0
                        : nPoints == 1 ? nFull
                                       : 2 * static_cast<int64_t>(nFull) +
                                             (nPoints - 2) *
                                                 static_cast<int64_t>(nCompr);
            }
            *pnBytesConsumed = 8 + static_cast<int>(nUsed);
        }
        return ZEKERR_NONE;
    }

    if (nBase == 3)
    {
        if (nBytes < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int nRings = ReadInt32(pabyData + 4, bSwap);
        if (nRings < 0 || nRings >= 536870912)
            return ZEKERR_CORRUPT_DATA;
        if (nBytes - 8 < 4 * static_cast<int64_t>(nRings))
            return ZEKERR_NOT_ENOUGH_DATA;
        auto poPoly = new ZEKPolygon();
        int nOffset = 8;
        const int nFull = nDim == 0 ? 16 : nDim == 3 ? 32 : 24;
        const int nCompr = nDim == 0 ? 8 : nDim == 1 ? 12 : nDim == 2 ? 16 : 20;
        for (int iRing = 0; iRing < nRings; ++iRing)
        {
            if (nBytes - nOffset < 4)
            {
                delete poPoly;
                return ZEKERR_NOT_ENOUGH_DATA;
            }
            const int nPoints = ReadInt32(pabyData + nOffset, bSwap);
            nOffset += 4;
            if (nPoints < 0 || nPoints >= MaxPointCount(nDim, bCompressed))
            {
                delete poPoly;
                return ZEKERR_CORRUPT_DATA;
            }
            const int64_t nPointBytes =
                PointBytes(nDim, bCompressed, nPoints);
            if (nBytes - nOffset < nPointBytes)
            {
                delete poPoly;
                return ZEKERR_NOT_ENOUGH_DATA;
            }
            auto poRing = new ZEKLinearRing();
            ReadPoints(poRing, pabyData + nOffset, nPoints, nDim, bCompressed,
                       bSwap);
            poPoly->addRingDirectly(poRing);
            int64_t nUsed = nPointBytes;
            if (bCompressed)
            {
                nUsed = nPoints == 0   ? 0
                        : nPoints == 1 ? nFull
                                       : 2 * static_cast<int64_t>(nFull) +
                                             (nPoints - 2) *
                                                 static_cast<int64_t>(nCompr);
            }
            nOffset += static_cast<int>(nUsed);
        }
        if (bHasZ)
            poPoly->set3D(TRUE);
        if (bHasM)
            poPoly->setMeasured(TRUE);
        *ppoReturn = poPoly;
        if (pnBytesConsumed)
            *pnBytesConsumed = nOffset;
        return ZEKERR_NONE;
    }

    // Collections.
    if (nBytes < 8)
        return ZEKERR_NOT_ENOUGH_DATA;
    const int nMembers = ReadInt32(pabyData + 4, bSwap);
    if (nMembers < 0 || nMembers >= 238609295)
        return ZEKERR_CORRUPT_DATA;
    if (nBytes - 8 < 9 * static_cast<int64_t>(nMembers))
        return ZEKERR_NOT_ENOUGH_DATA;

    ZEKGeometryCollection *poColl = nullptr;
    switch (nBase)
    {
        case 4:
            poColl = new ZEKMultiPoint();
            break;
        case 5:
            poColl = new ZEKMultiLineString();
            break;
        case 6:
            poColl = new ZEKMultiPolygon();
            break;
        default:
            poColl = new ZEKGeometryCollection();
            break;
    }
    if (bHasZ)
        poColl->set3D(TRUE);
    if (bHasM)
        poColl->setMeasured(TRUE);

    int nOffset = 8;
    for (int i = 0; i < nMembers; ++i)
    {
        if (nBytes - nOffset < 5)
        {
            delete poColl;
            return ZEKERR_NOT_ENOUGH_DATA;
        }
        if (pabyData[nOffset] != 0x69)
        {
            delete poColl;
            return ZEKERR_CORRUPT_DATA;
        }
        ZEKGeometry *poMember = nullptr;
        int nMemberBytes = 0;
        const ZEKErrorCode eErr = ZEKSQLiteImportSpatiaLiteGeometryBody(
            pabyData + nOffset + 1, &poMember, nBytes - nOffset - 1,
            eByteOrder, &nMemberBytes, nRecLevel + 1);
        if (eErr != ZEKERR_NONE)
        {
            delete poColl;
            return eErr;
        }
        const ZEKErrorCode eAddErr = poColl->addGeometryDirectly(poMember);
        if (eAddErr != ZEKERR_NONE)
        {
            delete poMember;
            delete poColl;
            return eAddErr;
        }
        nOffset += 1 + nMemberBytes;
    }
    *ppoReturn = poColl;
    if (pnBytesConsumed)
        *pnBytesConsumed = nOffset;
    return ZEKERR_NONE;
}

namespace
{
bool CheckBlobFraming(const unsigned char *pabyData, int nBytes)
{
    return nBytes >= kSpatiaLiteMinBlobSize && pabyData[0] == 0 &&
           pabyData[1] < 2 && pabyData[38] == 0x7C &&
           pabyData[nBytes - 1] == 0xFE;
}
}  // namespace

ZEKErrorCode ZEKSQLiteImportSpatiaLiteGeometry(const unsigned char *pabyData,
                                               int nBytes,
                                               ZEKGeometry **ppoReturn,
                                               int *pnSRID)
{
    *ppoReturn = nullptr;
    if (pabyData == nullptr || !CheckBlobFraming(pabyData, nBytes))
        return ZEKERR_CORRUPT_DATA;

    const auto eByteOrder = static_cast<ZEKwkbByteOrder>(pabyData[1]);
    if (pnSRID)
        *pnSRID = ReadInt32(pabyData + 2, NeedSwap(eByteOrder));

    int nBytesConsumed = 0;
    const ZEKErrorCode eErr = ZEKSQLiteImportSpatiaLiteGeometryBody(
        pabyData + 39, ppoReturn, nBytes - 39, eByteOrder, &nBytesConsumed, 0);
    if (eErr != ZEKERR_NONE)
        return eErr;

    // An extension after the body: 0xFE, a WKB geometry, the final 0xFE.
    if (nBytesConsumed + 40 < nBytes && pabyData[39 + nBytesConsumed] == 0xFE)
    {
        ZEKGeometry *poWKBGeom = nullptr;
        const ZEKErrorCode eWKBErr = ZEKGeometryFactory::createFromWkb(
            pabyData + 40 + nBytesConsumed, nullptr, &poWKBGeom,
            static_cast<size_t>(nBytes - nBytesConsumed - 41),
            wkbVariantOldOgc);
        delete *ppoReturn;
        *ppoReturn = poWKBGeom;
        return eWKBErr;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteImportSpatiaLiteGeometry(const unsigned char *pabyData,
                                               int nBytes,
                                               ZEKGeometry **ppoReturn)
{
    return ZEKSQLiteImportSpatiaLiteGeometry(pabyData, nBytes, ppoReturn,
                                             nullptr);
}

ZEKErrorCode ZEKSQLiteGetSpatialiteGeometryHeader(
    const unsigned char *pabyData, int nBytes, int *pnSRID,
    ZEKwkbGeometryType *peType, bool *pbIsEmpty, double *pdfMinX,
    double *pdfMinY, double *pdfMaxX, double *pdfMaxY)
{
    if (pabyData == nullptr || !CheckBlobFraming(pabyData, nBytes))
        return ZEKERR_CORRUPT_DATA;
    const bool bSwap = NeedSwap(static_cast<ZEKwkbByteOrder>(pabyData[1]));
    if (pnSRID)
        *pnSRID = ReadInt32(pabyData + 2, bSwap);
    const ZEKwkbGeometryType eType =
        ClassCodeToGeomType(ReadInt32(pabyData + 39, bSwap));
    if (peType)
        *peType = eType;
    if (pbIsEmpty)
    {
        *pbIsEmpty = false;
        if (ZEK_GT_Flatten(eType) != wkbPoint && nBytes >= 48)
            *pbIsEmpty = ReadInt32(pabyData + 43, bSwap) == 0;
    }
    if (pdfMinX)
        *pdfMinX = ReadDouble(pabyData + 6, bSwap);
    if (pdfMinY)
        *pdfMinY = ReadDouble(pabyData + 14, bSwap);
    if (pdfMaxX)
        *pdfMaxX = ReadDouble(pabyData + 22, bSwap);
    if (pdfMaxY)
        *pdfMaxY = ReadDouble(pabyData + 30, bSwap);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Encoding                                                            */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteCanCompressSpatiaLite(const ZEKGeometry *poGeometry)
{
    switch (ZEK_GT_Flatten(poGeometry->getGeometryType()))
    {
        case wkbLineString:
        case wkbLinearRing:
            return poGeometry->toSimpleCurve()->getNumPoints() >= 2;
        case wkbPolygon:
        {
            const ZEKPolygon *poPoly = poGeometry->toPolygon();
            if (poPoly->getExteriorRing() == nullptr)
                return true;
            if (poPoly->getExteriorRing()->getNumPoints() < 2)
                return false;
            for (int i = 0; i < poPoly->getNumInteriorRings(); ++i)
                if (poPoly->getInteriorRing(i)->getNumPoints() < 2)
                    return false;
            return true;
        }
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
        {
            const ZEKGeometryCollection *poColl =
                poGeometry->toGeometryCollection();
            for (int i = 0; i < poColl->getNumGeometries(); ++i)
                if (!ZEKSQLiteCanCompressSpatiaLite(poColl->getGeometryRef(i)))
                    return false;
            return true;
        }
        default:
            return false;
    }
}

void ZEKSQLiteCollectLeafGeometries(const ZEKGeometry *poGeometry,
                                    std::vector<const ZEKGeometry *> &apoLeaves)
{
    switch (ZEK_GT_Flatten(poGeometry->getGeometryType()))
    {
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
        {
            const ZEKGeometryCollection *poColl =
                poGeometry->toGeometryCollection();
            for (int i = 0; i < poColl->getNumGeometries(); ++i)
                ZEKSQLiteCollectLeafGeometries(poColl->getGeometryRef(i),
                                               apoLeaves);
            break;
        }
        default:
            apoLeaves.push_back(poGeometry);
            break;
    }
}

namespace
{
int CurveSize(const ZEKSimpleCurve *poCurve, bool bSpatialite2D,
              bool bUseComprGeom)
{
    const int nPoints = poCurve->getNumPoints();
    if (bSpatialite2D)
        return 16 * nPoints + 4;
    const int nDim = poCurve->Is3D() ? 3 : 2;
    const int nMPart = poCurve->IsMeasured() ? 8 * nPoints : 0;
    if (bUseComprGeom && nPoints >= 2)
        return 4 + 16 * nDim + 4 * nDim * (nPoints - 2) + nMPart;
    return 4 + 8 * nDim * nPoints + nMPart;
}
}  // namespace

int ZEKSQLiteSpatiaLiteBodySize(const ZEKGeometry *poGeometry,
                                bool bSpatialite2D, bool bUseComprGeom)
{
    switch (ZEK_GT_Flatten(poGeometry->getGeometryType()))
    {
        case wkbPoint:
            if (bSpatialite2D)
                return 16;
            return 8 * poGeometry->CoordinateDimension();
        case wkbLineString:
        case wkbLinearRing:
            return CurveSize(poGeometry->toSimpleCurve(), bSpatialite2D,
                             bUseComprGeom);
        case wkbPolygon:
        {
            const ZEKPolygon *poPoly = poGeometry->toPolygon();
            int nSize = 4;
            if (poPoly->getExteriorRing() == nullptr)
                return nSize;
            const bool bCompr =
                bUseComprGeom && ZEKSQLiteCanCompressSpatiaLite(poPoly);
            nSize += CurveSize(poPoly->getExteriorRing(), bSpatialite2D, bCompr);
            for (int i = 0; i < poPoly->getNumInteriorRings(); ++i)
                nSize += CurveSize(poPoly->getInteriorRing(i), bSpatialite2D,
                                   bCompr);
            return nSize;
        }
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
        {
            std::vector<const ZEKGeometry *> apoLeaves;
            ZEKSQLiteCollectLeafGeometries(poGeometry, apoLeaves);
            int nSize = 4;
            for (const ZEKGeometry *poLeaf : apoLeaves)
            {
                const int nSub = ZEKSQLiteSpatiaLiteBodySize(
                    poLeaf, bSpatialite2D, bUseComprGeom);
                if (nSub == 0)
                    return 0;
                nSize += 5 + nSub;
            }
            return nSize;
        }
        default:
            QOXError(QE_Failure, QOXE_Generic, "Unexpected geometry type: %s",
                     ZEKToOGCGeomType(poGeometry->getGeometryType()));
            return 0;
    }
}

int ZEKSQLiteSpatiaLiteClassCode(const ZEKGeometry *poGeometry,
                                 bool bSpatialite2D, bool bUseComprGeom,
                                 bool bAcceptMultiGeom)
{
    ZEKwkbGeometryType eFType = ZEK_GT_Flatten(poGeometry->getGeometryType());
    if (eFType == wkbLinearRing)
        eFType = wkbLineString;
    int nCode = 0;
    switch (eFType)
    {
        case wkbPoint:
        case wkbLineString:
        case wkbPolygon:
            nCode = eFType;
            break;
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            if (!bAcceptMultiGeom)
                return 0;
            nCode = eFType;
            break;
        default:
            QOXError(QE_Failure, QOXE_Generic, "Unexpected geometry type");
            return 0;
    }
    if (bSpatialite2D)
        return nCode;
    if (poGeometry->Is3D() && poGeometry->IsMeasured())
        nCode += 3000;
    else if (poGeometry->IsMeasured())
        nCode += 2000;
    else if (poGeometry->Is3D())
        nCode += 1000;
    if (bUseComprGeom && (eFType == wkbLineString || eFType == wkbPolygon))
        nCode += 1000000;
    return nCode;
}

namespace
{
int WriteCurve(unsigned char *pabyData, const ZEKSimpleCurve *poCurve,
               bool bSpatialite2D, bool bSwap, bool bUseComprGeom)
{
    const int nPoints = poCurve->getNumPoints();
    WriteInt32(pabyData, nPoints, bSwap);
    int nOffset = 4;
    const bool bHasZ = !bSpatialite2D && poCurve->Is3D();
    const bool bHasM = !bSpatialite2D && poCurve->IsMeasured();

    if (!bUseComprGeom && !bSwap && !bHasZ && !bHasM)
    {
        // Plain 2D little-endian: the X, Y pairs as they are.
        if (nPoints > 0)
            poCurve->getPoints(
                reinterpret_cast<ZEKRawPoint *>(pabyData + nOffset), nullptr);
        return nOffset + 16 * nPoints;
    }

    for (int i = 0; i < nPoints; ++i)
    {
        if (!bUseComprGeom || i == 0 || i == nPoints - 1)
        {
            WriteDouble(pabyData + nOffset, poCurve->getX(i), bSwap);
            WriteDouble(pabyData + nOffset + 8, poCurve->getY(i), bSwap);
            nOffset += 16;
            if (bHasZ)
            {
                WriteDouble(pabyData + nOffset, poCurve->getZ(i), bSwap);
                nOffset += 8;
            }
        }
        else
        {
            // Deltas from the previous point of the geometry itself, so
            // float rounding accumulates along the line when read back.
            WriteFloat(pabyData + nOffset,
                       static_cast<float>(poCurve->getX(i) -
                                          poCurve->getX(i - 1)),
                       bSwap);
            WriteFloat(pabyData + nOffset + 4,
                       static_cast<float>(poCurve->getY(i) -
                                          poCurve->getY(i - 1)),
                       bSwap);
            nOffset += 8;
            if (bHasZ)
            {
                WriteFloat(pabyData + nOffset,
                           static_cast<float>(poCurve->getZ(i) -
                                              poCurve->getZ(i - 1)),
                           bSwap);
                nOffset += 4;
            }
        }
        if (bHasM)
        {
            WriteDouble(pabyData + nOffset, poCurve->getM(i), bSwap);
            nOffset += 8;
        }
    }
    return nOffset;
}
}  // namespace

int ZEKSQLiteWriteSpatiaLiteBody(unsigned char *pabyData,
                                 const ZEKGeometry *poGeometry,
                                 bool bSpatialite2D,
                                 ZEKwkbByteOrder eByteOrder,
                                 bool bUseComprGeom)
{
    const bool bSwap = NeedSwap(eByteOrder);
    switch (ZEK_GT_Flatten(poGeometry->getGeometryType()))
    {
        case wkbPoint:
        {
            const ZEKPoint *poPoint = poGeometry->toPoint();
            WriteDouble(pabyData, poPoint->getX(), bSwap);
            WriteDouble(pabyData + 8, poPoint->getY(), bSwap);
            int nOffset = 16;
            if (!bSpatialite2D)
            {
                if (poPoint->Is3D())
                {
                    WriteDouble(pabyData + nOffset, poPoint->getZ(), bSwap);
                    nOffset += 8;
                }
                if (poPoint->IsMeasured())
                {
                    WriteDouble(pabyData + nOffset, poPoint->getM(), bSwap);
                    nOffset += 8;
                }
            }
            return nOffset;
        }
        case wkbLineString:
        case wkbLinearRing:
            return WriteCurve(pabyData, poGeometry->toSimpleCurve(),
                              bSpatialite2D, bSwap, bUseComprGeom);
        case wkbPolygon:
        {
            const ZEKPolygon *poPoly = poGeometry->toPolygon();
            if (poPoly->getExteriorRing() == nullptr)
            {
                WriteInt32(pabyData, 0, bSwap);
                return 4;
            }
            WriteInt32(pabyData, poPoly->getNumInteriorRings() + 1, bSwap);
            int nOffset = 4;
            nOffset += WriteCurve(pabyData + nOffset, poPoly->getExteriorRing(),
                                  bSpatialite2D, bSwap, bUseComprGeom);
            for (int i = 0; i < poPoly->getNumInteriorRings(); ++i)
                nOffset +=
                    WriteCurve(pabyData + nOffset, poPoly->getInteriorRing(i),
                               bSpatialite2D, bSwap, bUseComprGeom);
            return nOffset;
        }
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
        {
            std::vector<const ZEKGeometry *> apoLeaves;
            ZEKSQLiteCollectLeafGeometries(poGeometry, apoLeaves);
            WriteInt32(pabyData, static_cast<int>(apoLeaves.size()), bSwap);
            int nOffset = 4;
            for (const ZEKGeometry *poLeaf : apoLeaves)
            {
                pabyData[nOffset] = 0x69;
                const int nCode = ZEKSQLiteSpatiaLiteClassCode(
                    poLeaf, bSpatialite2D, bUseComprGeom, false);
                if (nCode == 0)
                    return 0;
                WriteInt32(pabyData + nOffset + 1, nCode, bSwap);
                nOffset += 5;
                const int nWritten = ZEKSQLiteWriteSpatiaLiteBody(
                    pabyData + nOffset, poLeaf, bSpatialite2D, eByteOrder,
                    bUseComprGeom);
                if (nWritten == 0)
                    return 0;
                nOffset += nWritten;
            }
            return nOffset;
        }
        default:
            return 0;
    }
}

ZEKErrorCode ZEKSQLiteExportSpatiaLiteGeometry(const ZEKGeometry *poGeometry,
                                               int nSRID,
                                               ZEKwkbByteOrder eByteOrder,
                                               bool bSpatialite2D,
                                               bool bUseComprGeom,
                                               unsigned char **ppabyData,
                                               int *pnDataLength)
{
    *ppabyData = nullptr;
    *pnDataLength = 0;

    std::unique_ptr<ZEKGeometry> poLinear;
    const ZEKGeometry *poWorkGeom = poGeometry;
    if (poGeometry->hasCurveGeometry())
    {
        poLinear.reset(poGeometry->getLinearGeometry());
        if (!poLinear)
            return ZEKERR_FAILURE;
        poWorkGeom = poLinear.get();
    }

    const bool bCompr = bUseComprGeom && !bSpatialite2D &&
                        ZEKSQLiteCanCompressSpatiaLite(poWorkGeom);

    const int nBodySize =
        ZEKSQLiteSpatiaLiteBodySize(poWorkGeom, bSpatialite2D, bCompr);
    if (nBodySize == 0)
        return ZEKERR_FAILURE;

    const int nTotal = nBodySize + kSpatiaLiteMinBlobSize;
    auto pabyData = static_cast<unsigned char *>(
        QOXMalloc(static_cast<size_t>(nTotal)));
    const bool bSwap = NeedSwap(eByteOrder);

    pabyData[0] = 0x00;
    pabyData[1] = static_cast<unsigned char>(eByteOrder);
    WriteInt32(pabyData + 2, nSRID, bSwap);

    // The rectangle of the geometry as given, before any linearisation.
    ZEKEnvelope sEnvelope;
    poGeometry->getEnvelope(&sEnvelope);
    WriteDouble(pabyData + 6, sEnvelope.MinX, bSwap);
    WriteDouble(pabyData + 14, sEnvelope.MinY, bSwap);
    WriteDouble(pabyData + 22, sEnvelope.MaxX, bSwap);
    WriteDouble(pabyData + 30, sEnvelope.MaxY, bSwap);
    pabyData[38] = 0x7C;

    const int nCode =
        ZEKSQLiteSpatiaLiteClassCode(poWorkGeom, bSpatialite2D, bCompr, true);
    if (nCode == 0)
    {
        QOXFree(pabyData);
        return ZEKERR_FAILURE;
    }
    WriteInt32(pabyData + 39, nCode, bSwap);

    const int nWritten =
        ZEKSQLiteWriteSpatiaLiteBody(pabyData + kSpatiaLiteHeaderSize,
                                     poWorkGeom, bSpatialite2D, eByteOrder,
                                     bCompr);
    if (nWritten == 0)
    {
        QOXFree(pabyData);
        return ZEKERR_FAILURE;
    }
    pabyData[nTotal - 1] = 0xFE;
    *ppabyData = pabyData;
    *pnDataLength = nTotal;
    return ZEKERR_NONE;
}
