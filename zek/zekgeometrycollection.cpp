/*
 * zekgeometrycollection.cpp: the geometry collection and what all multi
 * geometries share: owned members under a per-class compatibility rule, the
 * WKB body with its nesting limit, the WKT writer with keyword stripping and
 * the reader of nested collections, measures, equality and the member-wise
 * propagation of flags and spatial reference.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace
{

/* Collections read from WKB or WKT nest at most this deep, the outermost
 * included. */
constexpr int ZEK_MAX_COLLECTION_NESTING = 32;

/* A linear ring has no record of its own (WKB size 0): inside a collection
 * it is written as the line string it is. */
bool ZEKIsLinearRingMember(const ZEKGeometry *poGeom)
{
    return ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbLineString &&
           poGeom->WkbSize() == 0;
}

size_t ZEKMemberWkbSize(const ZEKGeometry *poGeom)
{
    if (ZEKIsLinearRingMember(poGeom))
        return 9 + static_cast<size_t>(poGeom->toSimpleCurve()->getNumPoints()) *
                       poGeom->CoordinateDimension() * 8;
    return poGeom->WkbSize();
}

}  // namespace

/* ======================================================================== */
/*      Construction and members                                            */
/* ======================================================================== */

ZEKGeometryCollection::ZEKGeometryCollection(const ZEKGeometryCollection &other)
    : ZEKGeometry(other)
{
    if (other.nGeomCount <= 0)
        return;
    papoGeoms = static_cast<ZEKGeometry **>(
        VUQ_CALLOC_VERBOSE(sizeof(ZEKGeometry *), other.nGeomCount));
    if (papoGeoms == nullptr)
        return;
    for (int i = 0; i < other.nGeomCount; i++)
    {
        ZEKGeometry *poClone = other.papoGeoms[i]->clone();
        if (poClone == nullptr)
        {
            /* A copy that cannot be completed is left empty. */
            empty();
            return;
        }
        papoGeoms[nGeomCount++] = poClone;
    }
}

ZEKGeometryCollection::~ZEKGeometryCollection()
{
    ZEKGeometryCollection::empty();
}

ZEKGeometryCollection &
ZEKGeometryCollection::operator=(const ZEKGeometryCollection &other)
{
    if (this != &other)
    {
        empty();
        ZEKGeometry::operator=(other);
        for (const ZEKGeometry *poOtherSubGeom : other)
        {
            /* Members that this class refuses are left out. */
            (void)addGeometry(poOtherSubGeom);
        }
    }
    return *this;
}

ZEKGeometry *ZEKGeometryCollection::clone() const
{
    return new (std::nothrow) ZEKGeometryCollection(*this);
}

void ZEKGeometryCollection::empty()
{
    for (int i = 0; i < nGeomCount; i++)
        delete papoGeoms[i];
    VUQFree(papoGeoms);
    papoGeoms = nullptr;
    nGeomCount = 0;
}

ZEKwkbGeometryType ZEKGeometryCollection::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbGeometryCollectionZM;
    if (flags & ZEK_G_MEASURED)
        return wkbGeometryCollectionM;
    if (flags & ZEK_G_3D)
        return wkbGeometryCollection25D;
    return wkbGeometryCollection;
}

const char *ZEKGeometryCollection::getGeometryName() const
{
    return "GEOMETRYCOLLECTION";
}

int ZEKGeometryCollection::isCompatibleSubType(ZEKwkbGeometryType) const
{
    return TRUE;
}

ZEKGeometry *ZEKGeometryCollection::getGeometryRef(int i)
{
    if (i < 0 || i >= nGeomCount)
        return nullptr;
    return papoGeoms[i];
}

const ZEKGeometry *ZEKGeometryCollection::getGeometryRef(int i) const
{
    if (i < 0 || i >= nGeomCount)
        return nullptr;
    return papoGeoms[i];
}

ZEKErrorCode ZEKGeometryCollection::addGeometry(const ZEKGeometry *poNewGeom)
{
    ZEKGeometry *poClone = poNewGeom->clone();
    if (poClone == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = addGeometryDirectly(poClone);
    if (eErr != ZEKERR_NONE)
        delete poClone;
    return eErr;
}

ZEKErrorCode ZEKGeometryCollection::addGeometryDirectly(ZEKGeometry *poNewGeom)
{
    if (!isCompatibleSubType(poNewGeom->getGeometryType()))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    HomogenizeDimensionalityWith(poNewGeom);

    if (nGeomCount == INT_MAX)
        return ZEKERR_FAILURE;
    ZEKGeometry **papoNewGeoms = static_cast<ZEKGeometry **>(VUQ_REALLOC_VERBOSE(
        papoGeoms,
        sizeof(ZEKGeometry *) * (static_cast<size_t>(nGeomCount) + 1)));
    if (papoNewGeoms == nullptr)
        return ZEKERR_FAILURE;
    papoGeoms = papoNewGeoms;
    papoGeoms[nGeomCount] = poNewGeom;
    nGeomCount++;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeometryCollection::removeGeometry(int iGeom, int bDelete)
{
    if (iGeom < -1 || iGeom >= nGeomCount)
        return ZEKERR_FAILURE;

    if (iGeom == -1)
    {
        while (nGeomCount > 0)
            removeGeometry(nGeomCount - 1, bDelete);
        return ZEKERR_NONE;
    }

    if (bDelete)
        delete papoGeoms[iGeom];

    memmove(papoGeoms + iGeom, papoGeoms + iGeom + 1,
            sizeof(ZEKGeometry *) *
                (static_cast<size_t>(nGeomCount) - iGeom - 1));
    nGeomCount--;
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      Emptiness, dimension, envelope, measures                            */
/* ======================================================================== */

int ZEKGeometryCollection::IsEmpty() const
{
    for (const ZEKGeometry *poSubGeom : *this)
    {
        if (!poSubGeom->IsEmpty())
            return FALSE;
    }
    return TRUE;
}

int ZEKGeometryCollection::getDimension() const
{
    int nDimension = 0;
    for (const ZEKGeometry *poSubGeom : *this)
    {
        const int nSubGeomDimension = poSubGeom->getDimension();
        if (nSubGeomDimension > nDimension)
        {
            nDimension = nSubGeomDimension;
            if (nDimension == 2)
                break;
        }
    }
    return nDimension;
}

void ZEKGeometryCollection::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    ZEKEnvelope3D oEnv;
    bool bExtentSet = false;
    for (const ZEKGeometry *poSubGeom : *this)
    {
        if (poSubGeom->IsEmpty())
            continue;
        ZEKEnvelope3D oGeomEnv;
        poSubGeom->getEnvelope(&oGeomEnv);
        oEnv.Merge(oGeomEnv);
        bExtentSet = true;
    }
    if (!bExtentSet)
    {
        psEnvelope->MinX = psEnvelope->MinY = psEnvelope->MinZ = 0;
        psEnvelope->MaxX = psEnvelope->MaxY = psEnvelope->MaxZ = 0;
        return;
    }
    *psEnvelope = oEnv;
}

void ZEKGeometryCollection::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    ZEKEnvelope3D oEnv3D;
    getEnvelope(&oEnv3D);
    psEnvelope->MinX = oEnv3D.MinX;
    psEnvelope->MinY = oEnv3D.MinY;
    psEnvelope->MaxX = oEnv3D.MaxX;
    psEnvelope->MaxY = oEnv3D.MaxY;
}

double ZEKGeometryCollection::get_Length() const
{
    double dfLength = 0.0;
    for (const ZEKGeometry *poSubGeom : *this)
    {
        const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poSubGeom->getGeometryType());
        if (ZEK_GT_IsCurve(eType))
            dfLength += poSubGeom->toCurve()->get_Length();
        else if (ZEK_GT_IsSubClassOf(eType, wkbMultiCurve) ||
                 eType == wkbGeometryCollection)
            dfLength += poSubGeom->toGeometryCollection()->get_Length();
    }
    return dfLength;
}

double ZEKGeometryCollection::get_Area() const
{
    double dfArea = 0.0;
    for (const ZEKGeometry *poSubGeom : *this)
    {
        const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poSubGeom->getGeometryType());
        if (ZEK_GT_IsSurface(eType))
            dfArea += poSubGeom->toSurface()->get_Area();
        else if (ZEK_GT_IsCurve(eType))
            dfArea += poSubGeom->toCurve()->get_Area();
        else if (ZEK_GT_IsSubClassOf(eType, wkbMultiSurface) ||
                 eType == wkbGeometryCollection)
            dfArea += poSubGeom->toGeometryCollection()->get_Area();
    }
    return dfArea;
}

int ZEKGeometryCollection::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;
    if (IsEmpty() && poOther->IsEmpty())
        return TRUE;

    const ZEKGeometryCollection *poOGC = poOther->toGeometryCollection();
    if (getNumGeometries() != poOGC->getNumGeometries())
        return FALSE;
    for (int iGeom = 0; iGeom < nGeomCount; iGeom++)
    {
        if (!getGeometryRef(iGeom)->Equals(poOGC->getGeometryRef(iGeom)))
            return FALSE;
    }
    return TRUE;
}

/* ======================================================================== */
/*      Propagation to the members                                          */
/* ======================================================================== */

void ZEKGeometryCollection::assignSpatialReference(ZEKSpatialReference *poSR)
{
    ZEKGeometry::assignSpatialReference(poSR);
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->assignSpatialReference(poSR);
}

ZEKErrorCode ZEKGeometryCollection::transform(ZEKCoordinateTransformation *poCT)
{
    for (int iGeom = 0; iGeom < nGeomCount; iGeom++)
    {
        const ZEKErrorCode eErr = papoGeoms[iGeom]->transform(poCT);
        if (eErr != ZEKERR_NONE)
        {
            if (iGeom != 0)
            {
                QOXDebug("ZEK",
                         "ZEKGeometryCollection::transform() failed for a "
                         "geometry other than the first, meaning some "
                         "geometries are transformed and some are not.");
                return ZEKERR_FAILURE;
            }
            return eErr;
        }
    }
    assignSpatialReference(
        const_cast<ZEKSpatialReference *>(poCT->GetTargetCS()));
    return ZEKERR_NONE;
}

void ZEKGeometryCollection::set3D(int bIs3D)
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->set3D(bIs3D);
    ZEKGeometry::set3D(bIs3D);
}

void ZEKGeometryCollection::setMeasured(int bIsMeasured)
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->setMeasured(bIsMeasured);
    ZEKGeometry::setMeasured(bIsMeasured);
}

void ZEKGeometryCollection::setCoordinateDimension(int nNewDimension)
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->setCoordinateDimension(nNewDimension);
    ZEKGeometry::setCoordinateDimension(nNewDimension);
}

void ZEKGeometryCollection::flattenTo2D()
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->flattenTo2D();
    flags &= ~(ZEK_G_3D | ZEK_G_MEASURED);
}

void ZEKGeometryCollection::swapXY()
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->swapXY();
}

void ZEKGeometryCollection::segmentize(double dfMaxLength)
{
    for (ZEKGeometry *poSubGeom : *this)
        poSubGeom->segmentize(dfMaxLength);
}

void ZEKGeometryCollection::closeRings()
{
    for (ZEKGeometry *poSubGeom : *this)
    {
        if (ZEK_GT_IsSubClassOf(ZEK_GT_Flatten(poSubGeom->getGeometryType()),
                                wkbCurvePolygon))
            poSubGeom->closeRings();
    }
}

int ZEKGeometryCollection::hasCurveGeometry(int bLookForNonLinear) const
{
    for (const ZEKGeometry *poSubGeom : *this)
    {
        if (poSubGeom->hasCurveGeometry(bLookForNonLinear))
            return TRUE;
    }
    return FALSE;
}

/* ======================================================================== */
/*      Curve and linear forms, casts                                       */
/* ======================================================================== */

ZEKGeometry *
ZEKGeometryCollection::getCurveGeometry(QSLConstList papszOptions) const
{
    ZEKGeometry *poNew =
        ZEKGeometryFactory::createGeometry(ZEK_GT_GetCurve(getGeometryType()));
    if (poNew == nullptr)
        return nullptr;
    ZEKGeometryCollection *poGC = poNew->toGeometryCollection();
    poGC->assignSpatialReference(getSpatialReference());

    bool bHasCurveGeometry = false;
    for (const ZEKGeometry *poSubGeom : *this)
    {
        ZEKGeometry *poSubGeomNew = poSubGeom->getCurveGeometry(papszOptions);
        if (poSubGeomNew == nullptr)
            continue;
        if (poSubGeomNew->hasCurveGeometry(FALSE))
            bHasCurveGeometry = true;
        if (poGC->addGeometryDirectly(poSubGeomNew) != ZEKERR_NONE)
            delete poSubGeomNew;
    }
    if (!bHasCurveGeometry)
    {
        delete poGC;
        return clone();
    }
    return poGC;
}

ZEKGeometry *
ZEKGeometryCollection::getLinearGeometry(double dfMaxAngleStepSizeDegrees,
                                         QSLConstList papszOptions) const
{
    ZEKGeometry *poNew =
        ZEKGeometryFactory::createGeometry(ZEK_GT_GetLinear(getGeometryType()));
    if (poNew == nullptr)
        return nullptr;
    ZEKGeometryCollection *poGC = poNew->toGeometryCollection();
    poGC->assignSpatialReference(getSpatialReference());
    for (const ZEKGeometry *poSubGeom : *this)
    {
        ZEKGeometry *poSubGeomNew = poSubGeom->getLinearGeometry(
            dfMaxAngleStepSizeDegrees, papszOptions);
        if (poSubGeomNew == nullptr)
            continue;
        if (poGC->addGeometryDirectly(poSubGeomNew) != ZEKERR_NONE)
            delete poSubGeomNew;
    }
    return poGC;
}

ZEKGeometryCollection *
ZEKGeometryCollection::TransferMembersAndDestroy(ZEKGeometryCollection *poSrc,
                                                 ZEKGeometryCollection *poDst)
{
    poDst->assignSpatialReference(poSrc->getSpatialReference());
    poDst->set3D(poSrc->Is3D());
    poDst->setMeasured(poSrc->IsMeasured());
    poDst->nGeomCount = poSrc->nGeomCount;
    poDst->papoGeoms = poSrc->papoGeoms;
    poSrc->nGeomCount = 0;
    poSrc->papoGeoms = nullptr;
    delete poSrc;
    return poDst;
}

ZEKGeometryCollection *
ZEKGeometryCollection::CastToGeometryCollection(ZEKGeometryCollection *poSrc)
{
    if (ZEK_GT_Flatten(poSrc->getGeometryType()) == wkbGeometryCollection)
        return poSrc;
    return TransferMembersAndDestroy(poSrc, new ZEKGeometryCollection());
}

/* ======================================================================== */
/*      WKB                                                                 */
/* ======================================================================== */

size_t ZEKGeometryCollection::WkbSize() const
{
    size_t nSize = 9;
    for (const ZEKGeometry *poGeom : *this)
        nSize += ZEKMemberWkbSize(poGeom);
    return nSize;
}

ZEKErrorCode ZEKGeometryCollection::importFromWkb(const unsigned char *pabyData,
                                                  size_t nSize,
                                                  ZEKwkbVariant eWkbVariant,
                                                  size_t &nBytesConsumedOut)
{
    return importFromWkbInternal(pabyData, nSize, 0, eWkbVariant,
                                 nBytesConsumedOut);
}

ZEKErrorCode ZEKGeometryCollection::importFromWkbInternal(
    const unsigned char *pabyData, size_t nSize, int nRecLevel,
    ZEKwkbVariant eWkbVariant, size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    if (nRecLevel == ZEK_MAX_COLLECTION_NESTING)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels (%d) while parsing WKB geometry.",
                 nRecLevel);
        return ZEKERR_CORRUPT_DATA;
    }

    ZEKwkbByteOrder eByteOrder = wkbNDR;
    size_t nDataOffset = 0;
    int nGeomCountNew = 0;
    ZEKErrorCode eErr = importPreambleOfCollectionFromWkb(
        pabyData, nSize, nDataOffset, eByteOrder, 9, nGeomCountNew,
        eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    if (nGeomCountNew != 0)
    {
        papoGeoms = static_cast<ZEKGeometry **>(
            VUQ_CALLOC_VERBOSE(sizeof(ZEKGeometry *), nGeomCountNew));
        if (papoGeoms == nullptr)
            return ZEKERR_NOT_ENOUGH_MEMORY;
    }

    for (int iGeom = 0; iGeom < nGeomCountNew; iGeom++)
    {
        const unsigned char *pabySubData = pabyData + nDataOffset;
        if (nSize < 9 && nSize != static_cast<size_t>(-1))
            return ZEKERR_NOT_ENOUGH_DATA;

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

        ZEKGeometry *poSubGeom = nullptr;
        size_t nSubGeomBytesConsumed = 0;
        if (ZEK_GT_IsSubClassOf(eSubGeomType, wkbGeometryCollection))
        {
            poSubGeom = ZEKGeometryFactory::createGeometry(eSubGeomType);
            if (poSubGeom == nullptr)
                return ZEKERR_FAILURE;
            eErr = poSubGeom->toGeometryCollection()->importFromWkbInternal(
                pabySubData, nSize, nRecLevel + 1, eWkbVariant,
                nSubGeomBytesConsumed);
        }
        else
        {
            eErr = ZEKGeometryFactory::createFromWkb(
                pabySubData, nullptr, &poSubGeom, nSize, eWkbVariant,
                nSubGeomBytesConsumed);
        }
        if (eErr != ZEKERR_NONE)
        {
            delete poSubGeom;
            return eErr;
        }

        papoGeoms[nGeomCount] = poSubGeom;
        if (poSubGeom->Is3D())
            flags |= ZEK_G_3D;
        if (poSubGeom->IsMeasured())
            flags |= ZEK_G_MEASURED;
        nGeomCount++;

        if (nSize != static_cast<size_t>(-1))
            nSize -= nSubGeomBytesConsumed;
        nDataOffset += nSubGeomBytesConsumed;
    }
    nBytesConsumedOut = nDataOffset;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeometryCollection::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                                unsigned char *pabyData,
                                                ZEKwkbVariant eWkbVariant) const
{
    const ZEKwkbGeometryType eFlatType = ZEK_GT_Flatten(getGeometryType());
    /* Old OGC has no codes for multi curves and multi surfaces. */
    if (eWkbVariant == wkbVariantOldOgc &&
        (eFlatType == wkbMultiCurve || eFlatType == wkbMultiSurface))
        eWkbVariant = wkbVariantIso;

    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);

    uint32_t nGType;
    if (eWkbVariant == wkbVariantIso)
        nGType = static_cast<uint32_t>(getIsoGeometryType());
    else if (eWkbVariant == wkbVariantHalvex1)
    {
        nGType = static_cast<uint32_t>(eFlatType);
        if (nGType == wkbMultiCurve)
            nGType = 14;
        else if (nGType == wkbMultiSurface)
            nGType = 15;
        if (Is3D())
            nGType |= 0x80000000U;
    }
    else
        nGType = static_cast<uint32_t>(getGeometryType());
    ZEKWkbWriteUInt32(pabyData + 1, nGType, eByteOrder);
    ZEKWkbWriteUInt32(pabyData + 5, static_cast<uint32_t>(nGeomCount),
                      eByteOrder);

    size_t nOffset = 9;
    const int nContainerDim = getCoordinateDimension();
    for (int iGeom = 0; iGeom < nGeomCount; iGeom++)
    {
        const ZEKGeometry *poSubGeom = papoGeoms[iGeom];
        ZEKErrorCode eErr;
        size_t nSubSize;
        if (ZEKIsLinearRingMember(poSubGeom))
        {
            const ZEKLineString oLS(*poSubGeom->toLineString());
            eErr = oLS.exportToWkb(eByteOrder, pabyData + nOffset, eWkbVariant);
            nSubSize = oLS.WkbSize();
        }
        else
        {
            eErr = poSubGeom->exportToWkb(eByteOrder, pabyData + nOffset,
                                          eWkbVariant);
            nSubSize = poSubGeom->WkbSize();
        }
        if (eErr != ZEKERR_NONE)
            return eErr;

        const int nSubGeomDim = poSubGeom->getCoordinateDimension();
        if (nSubGeomDim != nContainerDim)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Sub-geometry %d has coordinate dimension %d, but "
                     "container has %d",
                     iGeom, nSubGeomDim, nContainerDim);
        }
        nOffset += nSubSize;
    }
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      WKT                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKGeometryCollection::importFromWkt(const char **ppszInput)
{
    return importFromWktInternal(ppszInput, 0);
}

ZEKErrorCode ZEKGeometryCollection::importFromWktInternal(const char **ppszInput,
                                                          int nRecLevel)
{
    if (nRecLevel == ZEK_MAX_COLLECTION_NESTING)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels (%d) while parsing WKT geometry.",
                 nRecLevel);
        return ZEKERR_CORRUPT_DATA;
    }

    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const char *pszInput = *ppszInput;
    ZEKErrorCode eErr =
        importPreambleFromWkt(&pszInput, &bHasZ, &bHasM, &bIsEmpty);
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
    /* The "(" of the list. */
    pszInput = ZEKWktReadToken(pszInput, szToken);

    do
    {
        ZEKGeometry *poGeom = nullptr;
        ZEKWktReadToken(pszInput, szToken);
        if (STARTS_WITH_CI(szToken, "GEOMETRYCOLLECTION"))
        {
            ZEKGeometryCollection *poGC = new ZEKGeometryCollection();
            poGeom = poGC;
            eErr = poGC->importFromWktInternal(&pszInput, nRecLevel + 1);
        }
        else
        {
            eErr = ZEKGeometryFactory::createFromWkt(&pszInput, nullptr,
                                                     &poGeom);
        }

        if (eErr == ZEKERR_NONE && IsMeasured() && !Is3D() &&
            !poGeom->IsMeasured())
        {
            eErr = ZEKERR_CORRUPT_DATA;
        }
        if (eErr != ZEKERR_NONE)
        {
            delete poGeom;
            return eErr;
        }

        eErr = addGeometryDirectly(poGeom);
        if (eErr != ZEKERR_NONE)
        {
            delete poGeom;
            return eErr;
        }

        pszInput = ZEKWktReadToken(pszInput, szToken);
    } while (EQUAL(szToken, ","));

    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKGeometryCollection::exportToWkt(const ZEKWktOptions &opts,
                                               ZEKErrorCode *err) const
{
    return exportToWktInternal(opts, err, std::string());
}

std::string ZEKGeometryCollection::exportToWktInternal(
    const ZEKWktOptions &opts, ZEKErrorCode *err,
    const std::string &exclude) const
{
    try
    {
        std::string wkt(getGeometryName());
        wkt += wktTypeString(opts.variant);

        bool bFirst = true;
        for (int i = 0; i < nGeomCount; ++i)
        {
            const ZEKGeometry *poSubGeom = papoGeoms[i];
            ZEKErrorCode subErr = ZEKERR_NONE;
            std::string tempWkt;
            if (ZEKIsLinearRingMember(poSubGeom))
                tempWkt = ZEKLineString(*poSubGeom->toLineString())
                              .exportToWkt(opts, &subErr);
            else
                tempWkt = poSubGeom->exportToWkt(opts, &subErr);
            if (subErr != ZEKERR_NONE)
            {
                if (err)
                    *err = subErr;
                return std::string();
            }

            /* Members of a multi geometry are written without their
             * keyword; empty ones are then left out. */
            if (!exclude.empty() &&
                tempWkt.compare(0, exclude.size(), exclude) == 0)
            {
                const auto nPos = tempWkt.find('(');
                if (nPos == std::string::npos)
                    continue;
                tempWkt = tempWkt.substr(nPos);
            }

            /* Members that always write their ISO tags lose them outside
             * the ISO dialect. */
            if (opts.variant != wkbVariantIso)
            {
                std::string::size_type nPos;
                if ((nPos = tempWkt.find(" Z ")) != std::string::npos)
                    tempWkt.replace(nPos, 3, " ");
                else if ((nPos = tempWkt.find(" M ")) != std::string::npos)
                    tempWkt.replace(nPos, 3, " ");
                else if ((nPos = tempWkt.find(" ZM ")) != std::string::npos)
                    tempWkt.replace(nPos, 4, " ");
            }

            wkt += bFirst ? '(' : ',';
            bFirst = false;
            wkt += tempWkt;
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
