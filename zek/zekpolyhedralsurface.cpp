/*
 * zekpolyhedralsurface.cpp: the polyhedral surface: polygon patches kept in
 * an inner multi polygon, always written as ISO WKB and WKT, and its
 * conversion to a multi polygon.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <new>
#include <string>

/* ======================================================================== */
/*      Construction and type                                               */
/* ======================================================================== */

ZEKPolyhedralSurface::ZEKPolyhedralSurface(const ZEKPolyhedralSurface &other)
    : ZEKSurface(other), oMP(other.oMP)
{
}

ZEKPolyhedralSurface::~ZEKPolyhedralSurface() = default;

ZEKPolyhedralSurface &
ZEKPolyhedralSurface::operator=(const ZEKPolyhedralSurface &other)
{
    if (this != &other)
    {
        ZEKSurface::operator=(other);
        oMP = other.oMP;
    }
    return *this;
}

ZEKGeometry *ZEKPolyhedralSurface::clone() const
{
    return new (std::nothrow) ZEKPolyhedralSurface(*this);
}

ZEKwkbGeometryType ZEKPolyhedralSurface::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbPolyhedralSurfaceZM;
    if (flags & ZEK_G_MEASURED)
        return wkbPolyhedralSurfaceM;
    if (flags & ZEK_G_3D)
        return wkbPolyhedralSurfaceZ;
    return wkbPolyhedralSurface;
}

const char *ZEKPolyhedralSurface::getGeometryName() const
{
    return "POLYHEDRALSURFACE";
}

int ZEKPolyhedralSurface::getDimension() const
{
    return 2;
}

int ZEKPolyhedralSurface::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

int ZEKPolyhedralSurface::isCompatibleSubType(ZEKwkbGeometryType eSubType) const
{
    return ZEK_GT_Flatten(eSubType) == wkbPolygon;
}

const char *ZEKPolyhedralSurface::getSubGeometryName() const
{
    return "POLYGON";
}

ZEKwkbGeometryType ZEKPolyhedralSurface::getSubGeometryType() const
{
    return wkbPolygon;
}

/* ======================================================================== */
/*      Patches                                                             */
/* ======================================================================== */

ZEKErrorCode ZEKPolyhedralSurface::addGeometry(const ZEKGeometry *poNewGeom)
{
    if (!isCompatibleSubType(poNewGeom->getGeometryType()))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    ZEKGeometry *poClone = poNewGeom->clone();
    if (poClone == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = addGeometryDirectly(poClone);
    if (eErr != ZEKERR_NONE)
        delete poClone;
    return eErr;
}

ZEKErrorCode ZEKPolyhedralSurface::addGeometryDirectly(ZEKGeometry *poNewGeom)
{
    if (!isCompatibleSubType(poNewGeom->getGeometryType()))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    HomogenizeDimensionalityWith(poNewGeom);
    return oMP._addGeometryDirectlyWithExpectedSubGeometryType(
        poNewGeom, getSubGeometryType());
}

ZEKErrorCode ZEKPolyhedralSurface::removeGeometry(int iIndex, bool bDelete)
{
    return oMP.removeGeometry(iIndex, bDelete);
}

/* ======================================================================== */
/*      Forwarded to the patch list                                         */
/* ======================================================================== */

int ZEKPolyhedralSurface::IsEmpty() const
{
    return oMP.IsEmpty();
}

void ZEKPolyhedralSurface::empty()
{
    oMP.empty();
}

void ZEKPolyhedralSurface::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    oMP.getEnvelope(psEnvelope);
}

void ZEKPolyhedralSurface::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    oMP.getEnvelope(psEnvelope);
}

void ZEKPolyhedralSurface::assignSpatialReference(ZEKSpatialReference *poSR)
{
    ZEKGeometry::assignSpatialReference(poSR);
    oMP.assignSpatialReference(poSR);
}

void ZEKPolyhedralSurface::set3D(int bIs3D)
{
    oMP.set3D(bIs3D);
    ZEKGeometry::set3D(bIs3D);
}

void ZEKPolyhedralSurface::setMeasured(int bIsMeasured)
{
    oMP.setMeasured(bIsMeasured);
    ZEKGeometry::setMeasured(bIsMeasured);
}

void ZEKPolyhedralSurface::setCoordinateDimension(int nNewDimension)
{
    oMP.setCoordinateDimension(nNewDimension);
    ZEKGeometry::setCoordinateDimension(nNewDimension);
}

void ZEKPolyhedralSurface::flattenTo2D()
{
    oMP.flattenTo2D();
    flags &= ~(ZEK_G_3D | ZEK_G_MEASURED);
}

void ZEKPolyhedralSurface::swapXY()
{
    oMP.swapXY();
}

ZEKErrorCode ZEKPolyhedralSurface::transform(ZEKCoordinateTransformation *poCT)
{
    const ZEKErrorCode eErr = oMP.transform(poCT);
    if (eErr == ZEKERR_NONE)
        ZEKGeometry::assignSpatialReference(
            const_cast<ZEKSpatialReference *>(poCT->GetTargetCS()));
    return eErr;
}

int ZEKPolyhedralSurface::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;
    if (IsEmpty() && poOther->IsEmpty())
        return TRUE;

    const ZEKPolyhedralSurface *poOPS = poOther->toPolyhedralSurface();
    if (poOPS->getNumGeometries() != getNumGeometries())
        return FALSE;
    for (int i = 0; i < getNumGeometries(); i++)
    {
        if (!oMP.getGeometryRef(i)->Equals(poOPS->oMP.getGeometryRef(i)))
            return FALSE;
    }
    return TRUE;
}

double ZEKPolyhedralSurface::get_Area() const
{
    QOXError(QE_Failure, QOXE_Unsupported, "SFCGAL support not enabled.");
    return -1.0;
}

/* ======================================================================== */
/*      WKB                                                                 */
/* ======================================================================== */

size_t ZEKPolyhedralSurface::WkbSize() const
{
    size_t nSize = 9;
    for (const ZEKPolygon *poPatch : *this)
        nSize += poPatch->WkbSize();
    return nSize;
}

ZEKErrorCode ZEKPolyhedralSurface::importFromWkb(const unsigned char *pabyData,
                                                 size_t nSize,
                                                 ZEKwkbVariant eWkbVariant,
                                                 size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    oMP.empty();

    ZEKwkbByteOrder eByteOrder = wkbNDR;
    size_t nDataOffset = 0;
    int nPatchCount = 0;
    ZEKErrorCode eErr = importPreambleOfCollectionFromWkb(
        pabyData, nSize, nDataOffset, eByteOrder, 9, nPatchCount, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    for (int iPatch = 0; iPatch < nPatchCount; iPatch++)
    {
        if (nSize < 9 && nSize != static_cast<size_t>(-1))
            return ZEKERR_NOT_ENOUGH_DATA;

        const unsigned char *pabySubData = pabyData + nDataOffset;
        ZEKwkbGeometryType eSubGeomType = wkbUnknown;
        eErr = ZEKReadWKBGeometryType(pabySubData, eWkbVariant, &eSubGeomType);
        if (eErr != ZEKERR_NONE)
            return eErr;
        if (!isCompatibleSubType(eSubGeomType))
        {
            QOXDebug("ZEK",
                     "Cannot add geometry of type (%d) to geometry of type (%d)",
                     static_cast<int>(eSubGeomType),
                     static_cast<int>(getGeometryType()));
            return ZEKERR_CORRUPT_DATA;
        }

        ZEKGeometry *poPatch = nullptr;
        size_t nPatchBytesConsumed = 0;
        eErr = ZEKGeometryFactory::createFromWkb(pabySubData, nullptr, &poPatch,
                                                 nSize, eWkbVariant,
                                                 nPatchBytesConsumed);
        if (eErr != ZEKERR_NONE)
            return eErr;

        eErr = oMP._addGeometryDirectlyWithExpectedSubGeometryType(
            poPatch, getSubGeometryType());
        if (eErr != ZEKERR_NONE)
        {
            delete poPatch;
            return eErr;
        }
        if (poPatch->Is3D())
            flags |= ZEK_G_3D;
        if (poPatch->IsMeasured())
            flags |= ZEK_G_MEASURED;

        if (nSize != static_cast<size_t>(-1))
            nSize -= nPatchBytesConsumed;
        nDataOffset += nPatchBytesConsumed;
    }
    nBytesConsumedOut = nDataOffset;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKPolyhedralSurface::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                               unsigned char *pabyData,
                                               ZEKwkbVariant /* eWkbVariant */)
                                                   const
{
    /* Only the ISO dialect has codes for these surfaces. */
    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);
    ZEKWkbWriteUInt32(pabyData + 1,
                      static_cast<uint32_t>(getIsoGeometryType()), eByteOrder);
    ZEKWkbWriteUInt32(pabyData + 5,
                      static_cast<uint32_t>(oMP.getNumGeometries()),
                      eByteOrder);

    size_t nOffset = 9;
    for (const ZEKPolygon *poPatch : *this)
    {
        const ZEKErrorCode eErr =
            poPatch->exportToWkb(eByteOrder, pabyData + nOffset, wkbVariantIso);
        if (eErr != ZEKERR_NONE)
            return eErr;
        nOffset += poPatch->WkbSize();
    }
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      WKT                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKPolyhedralSurface::importFromWkt(const char **ppszInput)
{
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const char *pszInput = *ppszInput;
    ZEKErrorCode eErr =
        importPreambleFromWkt(&pszInput, &bHasZ, &bHasM, &bIsEmpty);
    flags = 0;
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (bHasZ)
        flags |= ZEK_G_3D;
    if (bHasM)
        flags |= ZEK_G_MEASURED;
    if (bIsEmpty)
    {
        *ppszInput = pszInput;
        return ZEKERR_NONE;
    }

    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    /* The "(" of the patch list. */
    pszInput = ZEKWktReadToken(pszInput, szToken);

    /* Coordinate buffers shared by all patches. */
    ZEKRawPoint *paoPoints = nullptr;
    int nMaxPoints = 0;
    double *padfZ = nullptr;

    do
    {
        ZEKWktReadToken(pszInput, szToken);
        if (!EQUAL(szToken, "("))
        {
            QOXError(QE_Failure, QOXE_Generic, "Unexpected token : %s",
                     szToken);
            eErr = ZEKERR_CORRUPT_DATA;
            break;
        }

        ZEKGeometry *poGeom =
            ZEKGeometryFactory::createGeometry(getSubGeometryType());
        if (poGeom == nullptr)
        {
            eErr = ZEKERR_FAILURE;
            break;
        }
        ZEKPolygon *poPatch = poGeom->toPolygon();
        eErr = poPatch->importFromWKTListOnly(&pszInput, bHasZ, bHasM,
                                              paoPoints, nMaxPoints, padfZ);
        if (eErr == ZEKERR_NONE)
            eErr = oMP._addGeometryDirectlyWithExpectedSubGeometryType(
                poPatch, getSubGeometryType());
        if (eErr != ZEKERR_NONE)
        {
            delete poPatch;
            break;
        }

        pszInput = ZEKWktReadToken(pszInput, szToken);
    } while (EQUAL(szToken, ","));

    VUQFree(paoPoints);
    VUQFree(padfZ);

    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    set3D(oMP.Is3D());
    setMeasured(oMP.IsMeasured());
    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKPolyhedralSurface::exportToWkt(const ZEKWktOptions &opts,
                                              ZEKErrorCode *err) const
{
    try
    {
        ZEKWktOptions optsIso(opts);
        optsIso.variant = wkbVariantIso;

        std::string wkt(getGeometryName());
        wkt += wktTypeString(optsIso.variant);

        bool bFirst = true;
        for (const ZEKPolygon *poPatch : *this)
        {
            ZEKErrorCode subErr = ZEKERR_NONE;
            std::string tempWkt = poPatch->exportToWkt(optsIso, &subErr);
            if (subErr != ZEKERR_NONE)
            {
                if (err)
                    *err = subErr;
                return std::string();
            }

            /* The patch keyword and its Z/M marker are not repeated. */
            const auto nPos = tempWkt.find('(');
            if (nPos == std::string::npos)
                continue;
            wkt += bFirst ? '(' : ',';
            bFirst = false;
            wkt += tempWkt.substr(nPos);
        }
        wkt += bFirst ? "EMPTY" : ")";

        if (err)
            *err = ZEKERR_NONE;
        return wkt;
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        if (err)
            *err = ZEKERR_FAILURE;
        return std::string();
    }
}

/* ======================================================================== */
/*      Conversions                                                         */
/* ======================================================================== */

namespace
{

ZEKPolygon *ZEKPolyhedralCasterToPolygon(ZEKSurface *poSurface)
{
    ZEKGeometry::CastToError(poSurface);
    return nullptr;
}

ZEKCurvePolygon *ZEKPolyhedralCasterToCurvePolygon(ZEKSurface *poSurface)
{
    ZEKGeometry::CastToError(poSurface);
    return nullptr;
}

}  // namespace

ZEKSurfaceCasterToPolygon ZEKPolyhedralSurface::GetCasterToPolygon() const
{
    return ZEKPolyhedralCasterToPolygon;
}

ZEKSurfaceCasterToCurvePolygon
ZEKPolyhedralSurface::GetCasterToCurvePolygon() const
{
    return ZEKPolyhedralCasterToCurvePolygon;
}

ZEKMultiPolygon *
ZEKPolyhedralSurface::CasterToMultiPolygon(ZEKPolyhedralSurface *poPS)
{
    ZEKMultiPolygon *poMP = new ZEKMultiPolygon(poPS->oMP);
    poMP->assignSpatialReference(poPS->getSpatialReference());
    delete poPS;
    return poMP;
}

ZEKPolyhedralSurfaceCastToMultiPolygon
ZEKPolyhedralSurface::GetCasterToMultiPolygon() const
{
    return ZEKPolyhedralSurface::CasterToMultiPolygon;
}

ZEKMultiPolygon *
ZEKPolyhedralSurface::CastToMultiPolygon(ZEKPolyhedralSurface *poPS)
{
    ZEKPolyhedralSurfaceCastToMultiPolygon pfn = poPS->GetCasterToMultiPolygon();
    return pfn(poPS);
}
