/*
 * zekcurvecollection.cpp: the ordered list of owned curves shared by the
 * compound curve (its sections) and the curve polygon (its rings): member
 * bookkeeping, envelopes, the propagation of flags and spatial reference to
 * the members, and the WKB and WKT forms of the member list.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

ZEKCurveCollection::ZEKCurveCollection(const ZEKCurveCollection &other)
{
    if (other.nCurveCount <= 0)
        return;
    papoCurves = static_cast<ZEKCurve **>(
        VUQ_CALLOC_VERBOSE(sizeof(ZEKCurve *), other.nCurveCount));
    if (papoCurves == nullptr)
        return;
    /* Vacant slots stay vacant; a clone that cannot be made leaves the copy
     * empty, as a failed allocation of the list does. */
    nCurveCount = other.nCurveCount;
    for (int i = 0; i < nCurveCount; i++)
    {
        if (other.papoCurves[i] == nullptr)
            continue;
        ZEKGeometry *poClone = other.papoCurves[i]->clone();
        if (poClone == nullptr)
        {
            empty(nullptr);
            return;
        }
        papoCurves[i] = poClone->toCurve();
    }
}

ZEKCurveCollection::~ZEKCurveCollection()
{
    empty(nullptr);
}

ZEKCurveCollection &ZEKCurveCollection::operator=(const ZEKCurveCollection &other)
{
    if (this != &other)
    {
        empty(nullptr);
        ZEKCurveCollection oCopy(other);
        nCurveCount = oCopy.nCurveCount;
        papoCurves = oCopy.papoCurves;
        oCopy.nCurveCount = 0;
        oCopy.papoCurves = nullptr;
    }
    return *this;
}

void ZEKCurveCollection::empty(ZEKGeometry *poGeom)
{
    for (int i = 0; i < nCurveCount; i++)
        delete papoCurves[i];
    VUQFree(papoCurves);
    papoCurves = nullptr;
    nCurveCount = 0;
    if (poGeom != nullptr)
        poGeom->setCoordinateDimension(2);
}

int ZEKCurveCollection::IsEmpty() const
{
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr && !poCurve->IsEmpty())
            return FALSE;
    }
    return TRUE;
}

void ZEKCurveCollection::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    ZEKEnvelope3D oEnv;
    bool bExtentSet = false;
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve == nullptr || poCurve->IsEmpty())
            continue;
        ZEKEnvelope3D oGeomEnv;
        poCurve->getEnvelope(&oGeomEnv);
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

void ZEKCurveCollection::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    ZEKEnvelope3D oEnv3D;
    getEnvelope(&oEnv3D);
    psEnvelope->MinX = oEnv3D.MinX;
    psEnvelope->MinY = oEnv3D.MinY;
    psEnvelope->MaxX = oEnv3D.MaxX;
    psEnvelope->MaxY = oEnv3D.MaxY;
}

ZEKErrorCode ZEKCurveCollection::addCurveDirectly(ZEKGeometry *poGeom,
                                                  ZEKCurve *poCurve,
                                                  int bNeedRealloc)
{
    poGeom->HomogenizeDimensionalityWith(poCurve);

    if (bNeedRealloc)
    {
        if (nCurveCount == INT_MAX)
            return ZEKERR_FAILURE;
        ZEKCurve **papoNewCurves = static_cast<ZEKCurve **>(VUQ_REALLOC_VERBOSE(
            papoCurves,
            sizeof(ZEKCurve *) * (static_cast<size_t>(nCurveCount) + 1)));
        if (papoNewCurves == nullptr)
            return ZEKERR_FAILURE;
        papoCurves = papoNewCurves;
    }

    papoCurves[nCurveCount] = poCurve;
    nCurveCount++;
    return ZEKERR_NONE;
}

size_t ZEKCurveCollection::WkbSize() const
{
    size_t nSize = 9;
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            nSize += poCurve->WkbSize();
    }
    return nSize;
}

ZEKErrorCode ZEKCurveCollection::importPreambleFromWkb(
    ZEKGeometry *poGeom, const unsigned char *pabyData, size_t &nSize,
    size_t &nDataOffset, ZEKwkbByteOrder &eByteOrder, size_t nMinSubGeomSize,
    ZEKwkbVariant eWkbVariant)
{
    int nCurveCountNew = 0;
    const ZEKErrorCode eErr = poGeom->importPreambleOfCollectionFromWkb(
        pabyData, nSize, nDataOffset, eByteOrder, nMinSubGeomSize,
        nCurveCountNew, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    /* The owner was emptied by the preamble: the slots are filled by the
     * body reader, which never adds more than announced. */
    if (nCurveCountNew > 0)
    {
        papoCurves = static_cast<ZEKCurve **>(
            VUQ_CALLOC_VERBOSE(sizeof(ZEKCurve *), nCurveCountNew));
        if (papoCurves == nullptr)
        {
            nCurveCount = 0;
            return ZEKERR_NOT_ENOUGH_MEMORY;
        }
    }
    nCurveCount = nCurveCountNew;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKCurveCollection::importBodyFromWkb(
    ZEKGeometry *poGeom, const unsigned char *pabyData, size_t nSize,
    bool bAcceptCompoundCurve, AddCurveDirectlyFunc pfnAddCurveDirectly,
    ZEKwkbVariant eWkbVariant, size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    const int nIter = nCurveCount;
    nCurveCount = 0;
    size_t nDataOffset = 0;
    for (int iGeom = 0; iGeom < nIter; iGeom++)
    {
        const unsigned char *pabySubData = pabyData + nDataOffset;
        if (nSize < 9 && nSize != static_cast<size_t>(-1))
            return ZEKERR_NOT_ENOUGH_DATA;

        ZEKwkbGeometryType eSubGeomType = wkbUnknown;
        if (ZEKReadWKBGeometryType(pabySubData, eWkbVariant, &eSubGeomType) !=
            ZEKERR_NONE)
            return ZEKERR_FAILURE;
        const ZEKwkbGeometryType eFlatSubGeomType = ZEK_GT_Flatten(eSubGeomType);

        const bool bAccepted =
            (eFlatSubGeomType != wkbCompoundCurve &&
             ZEK_GT_IsCurve(eFlatSubGeomType)) ||
            (bAcceptCompoundCurve && eFlatSubGeomType == wkbCompoundCurve);
        if (!bAccepted)
        {
            QOXDebug("ZEK",
                     "Cannot add geometry of type (%d) to geometry of type (%d)",
                     static_cast<int>(eSubGeomType),
                     static_cast<int>(poGeom->getGeometryType()));
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        }

        ZEKGeometry *poSubGeom = nullptr;
        size_t nSubGeomBytesConsumed = 0;
        ZEKErrorCode eErr = ZEKGeometryFactory::createFromWkb(
            pabySubData, nullptr, &poSubGeom, nSize, eWkbVariant,
            nSubGeomBytesConsumed);
        if (eErr != ZEKERR_NONE)
            return eErr;

        eErr = pfnAddCurveDirectly(poGeom, poSubGeom->toCurve());
        if (eErr != ZEKERR_NONE)
        {
            delete poSubGeom;
            return eErr;
        }

        if (nSize != static_cast<size_t>(-1))
            nSize -= nSubGeomBytesConsumed;
        nDataOffset += nSubGeomBytesConsumed;
        nBytesConsumedOut += nSubGeomBytesConsumed;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKCurveCollection::exportToWkb(const ZEKGeometry *poGeom,
                                             ZEKwkbByteOrder eByteOrder,
                                             unsigned char *pabyData,
                                             ZEKwkbVariant eWkbVariant) const
{
    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);

    uint32_t nGType = static_cast<uint32_t>(poGeom->getIsoGeometryType());
    if (eWkbVariant == wkbVariantHalvex1)
    {
        const bool bIs3D =
            ZEK_GT_HasZ(static_cast<ZEKwkbGeometryType>(nGType)) != 0;
        nGType = static_cast<uint32_t>(
            ZEK_GT_Flatten(static_cast<ZEKwkbGeometryType>(nGType)));
        if (nGType == wkbCurvePolygon)
            nGType = 13;
        if (bIs3D)
            nGType |= 0x80000000U;
    }
    ZEKWkbWriteUInt32(pabyData + 1, nGType, eByteOrder);

    uint32_t nMembers = 0;
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            nMembers++;
    }
    ZEKWkbWriteUInt32(pabyData + 5, nMembers, eByteOrder);

    size_t nOffset = 9;
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve == nullptr)
            continue;
        const ZEKErrorCode eErr =
            poCurve->exportToWkb(eByteOrder, pabyData + nOffset, eWkbVariant);
        if (eErr != ZEKERR_NONE)
            return eErr;
        nOffset += poCurve->WkbSize();
    }
    return ZEKERR_NONE;
}

std::string ZEKCurveCollection::exportToWkt(const ZEKGeometry *poGeom,
                                            const ZEKWktOptions &opts,
                                            ZEKErrorCode *err) const
{
    try
    {
        /* Members of curve lists always carry their ISO dimension tags. */
        ZEKWktOptions optsModified(opts);
        optsModified.variant = wkbVariantIso;

        std::string wkt(poGeom->getGeometryName());
        wkt += poGeom->wktTypeString(optsModified.variant);

        bool bFirst = true;
        for (const ZEKCurve *poCurve : *this)
        {
            if (poCurve == nullptr)
                continue;
            ZEKErrorCode subErr = ZEKERR_NONE;
            std::string tempWkt = poCurve->exportToWkt(optsModified, &subErr);
            if (subErr != ZEKERR_NONE)
            {
                if (err)
                    *err = subErr;
                return std::string();
            }

            if (tempWkt.compare(0, strlen("LINESTRING"), "LINESTRING") == 0)
            {
                const auto nPos = tempWkt.find('(');
                if (nPos != std::string::npos)
                    tempWkt = tempWkt.substr(nPos);
            }
            if (tempWkt.find("EMPTY") != std::string::npos)
                continue;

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

int ZEKCurveCollection::Equals(const ZEKCurveCollection *poOCC) const
{
    if (getNumCurves() != poOCC->getNumCurves())
        return FALSE;
    for (int iGeom = 0; iGeom < nCurveCount; iGeom++)
    {
        const ZEKCurve *poMine = papoCurves[iGeom];
        const ZEKCurve *poTheirs = poOCC->papoCurves[iGeom];
        if (poMine == nullptr || poTheirs == nullptr)
        {
            if (poMine != poTheirs)
                return FALSE;
            continue;
        }
        if (!poMine->Equals(poTheirs))
            return FALSE;
    }
    return TRUE;
}

void ZEKCurveCollection::setCoordinateDimension(ZEKGeometry *poGeom,
                                                int nNewDimension)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->setCoordinateDimension(nNewDimension);
    }
    poGeom->ZEKGeometry::setCoordinateDimension(nNewDimension);
}

void ZEKCurveCollection::set3D(ZEKGeometry *poGeom, int bIs3D)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->set3D(bIs3D);
    }
    poGeom->ZEKGeometry::set3D(bIs3D);
}

void ZEKCurveCollection::setMeasured(ZEKGeometry *poGeom, int bIsMeasured)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->setMeasured(bIsMeasured);
    }
    poGeom->ZEKGeometry::setMeasured(bIsMeasured);
}

void ZEKCurveCollection::assignSpatialReference(ZEKGeometry *poGeom,
                                                ZEKSpatialReference *poSR)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->assignSpatialReference(poSR);
    }
    poGeom->ZEKGeometry::assignSpatialReference(poSR);
}

ZEKErrorCode ZEKCurveCollection::transform(ZEKGeometry *poGeom,
                                           ZEKCoordinateTransformation *poCT)
{
    for (int iCurve = 0; iCurve < nCurveCount; iCurve++)
    {
        if (papoCurves[iCurve] == nullptr)
            continue;
        const ZEKErrorCode eErr = papoCurves[iCurve]->transform(poCT);
        if (eErr != ZEKERR_NONE)
        {
            if (iCurve != 0)
            {
                QOXDebug("ZEK",
                         "ZEKCurveCollection::transform() failed for a "
                         "geometry other than the first, meaning some "
                         "geometries are transformed and some are not!");
                return ZEKERR_FAILURE;
            }
            return eErr;
        }
    }
    poGeom->assignSpatialReference(
        const_cast<ZEKSpatialReference *>(poCT->GetTargetCS()));
    return ZEKERR_NONE;
}

ZEKCurve *ZEKCurveCollection::getCurve(int i)
{
    if (i < 0 || i >= nCurveCount)
        return nullptr;
    return papoCurves[i];
}

const ZEKCurve *ZEKCurveCollection::getCurve(int i) const
{
    if (i < 0 || i >= nCurveCount)
        return nullptr;
    return papoCurves[i];
}

ZEKCurve *ZEKCurveCollection::stealCurve(int i)
{
    if (i < 0 || i >= nCurveCount)
        return nullptr;
    ZEKCurve *poRet = papoCurves[i];
    if (i < nCurveCount - 1)
    {
        memmove(papoCurves + i, papoCurves + i + 1,
                (static_cast<size_t>(nCurveCount) - i - 1) * sizeof(ZEKCurve *));
    }
    nCurveCount--;
    return poRet;
}

ZEKErrorCode ZEKCurveCollection::removeCurve(int iIndex, bool bDelete)
{
    if (iIndex < -1 || iIndex >= nCurveCount)
        return ZEKERR_FAILURE;

    if (iIndex == -1)
    {
        while (nCurveCount > 0)
            removeCurve(nCurveCount - 1, bDelete);
        return ZEKERR_NONE;
    }

    if (bDelete)
        delete papoCurves[iIndex];

    memmove(papoCurves + iIndex, papoCurves + iIndex + 1,
            sizeof(ZEKCurve *) *
                (static_cast<size_t>(nCurveCount) - iIndex - 1));
    nCurveCount--;
    return ZEKERR_NONE;
}

void ZEKCurveCollection::flattenTo2D(ZEKGeometry *poGeom)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->flattenTo2D();
    }
    poGeom->setCoordinateDimension(2);
}

void ZEKCurveCollection::segmentize(double dfMaxLength)
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->segmentize(dfMaxLength);
    }
}

void ZEKCurveCollection::swapXY()
{
    for (ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr)
            poCurve->swapXY();
    }
}

int ZEKCurveCollection::hasCurveGeometry(int bLookForNonLinear) const
{
    for (const ZEKCurve *poCurve : *this)
    {
        if (poCurve != nullptr && poCurve->hasCurveGeometry(bLookForNonLinear))
            return TRUE;
    }
    return FALSE;
}
