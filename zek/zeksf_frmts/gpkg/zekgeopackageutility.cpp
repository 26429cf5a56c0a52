/*
 * zekgeopackageutility.cpp: GeoPackage geometry blobs, column type mapping
 * and float rounding for R-tree boxes.
 */
#include "zekgeopackageutility.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <limits>

namespace
{

uint32_t GPKGReadUInt32(const uint8_t *pabyData, bool bLittleEndian)
{
    uint32_t nVal = 0;
    memcpy(&nVal, pabyData, 4);
#ifdef QOX_LSB
    if (!bLittleEndian)
        nVal = QOX_SWAP32(nVal);
#else
    if (bLittleEndian)
        nVal = QOX_SWAP32(nVal);
#endif
    return nVal;
}

double GPKGReadDouble(const uint8_t *pabyData, bool bLittleEndian)
{
    uint8_t abyBuf[8];
    memcpy(abyBuf, pabyData, 8);
#ifdef QOX_LSB
    const bool bSwap = !bLittleEndian;
#else
    const bool bSwap = bLittleEndian;
#endif
    if (bSwap)
    {
        for (int i = 0; i < 4; ++i)
            std::swap(abyBuf[i], abyBuf[7 - i]);
    }
    double dfVal = 0.0;
    memcpy(&dfVal, abyBuf, 8);
    return dfVal;
}

void GPKGWriteLEUInt32(uint8_t *pabyData, uint32_t nVal)
{
    nVal = QOX_LSBWORD32(nVal);
    memcpy(pabyData, &nVal, 4);
}

void GPKGWriteLEDouble(uint8_t *pabyData, double dfVal)
{
    memcpy(pabyData, &dfVal, 8);
#ifndef QOX_LSB
    for (int i = 0; i < 4; ++i)
        std::swap(pabyData[i], pabyData[7 - i]);
#endif
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Geometry blobs                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode GPKGHeaderFromBlob(const uint8_t *pabyGpkg, size_t nGpkgLen,
                                GPKGHeader *poHeader)
{
    if (pabyGpkg == nullptr || nGpkgLen < 8 || pabyGpkg[0] != 0x47 ||
        pabyGpkg[1] != 0x50 || pabyGpkg[2] != 0)
        return ZEKERR_FAILURE;

    const uint8_t byFlags = pabyGpkg[3];
    poHeader->bEmpty = (byFlags & (0x01 << 4)) >> 4;
    poHeader->bExtended = (byFlags & (0x01 << 5)) >> 5;
    poHeader->eByteOrder = byFlags & 0x01;
    poHeader->bExtentHasXY = false;
    poHeader->bExtentHasZ = false;

    const int nEnvelope = (byFlags & (0x07 << 1)) >> 1;
    int nPairs = 0;
    switch (nEnvelope)
    {
        case 0:
            break;
        case 1:
            poHeader->bExtentHasXY = true;
            nPairs = 2;
            break;
        case 2:
        case 4:
            poHeader->bExtentHasXY = true;
            poHeader->bExtentHasZ = true;
            nPairs = nEnvelope == 2 ? 3 : 4;
            break;
        case 3:
            // The M pair is not kept.
            poHeader->bExtentHasXY = true;
            nPairs = 3;
            break;
        default:
            return ZEKERR_FAILURE;
    }
    const size_t nHeaderLen = 8 + 16 * static_cast<size_t>(nPairs);
    const bool bLE = poHeader->eByteOrder == 1;

    poHeader->iSrsId =
        static_cast<int>(GPKGReadUInt32(pabyGpkg + 4, bLE));

    if (nGpkgLen < nHeaderLen)
        return ZEKERR_FAILURE;

    if (poHeader->bExtentHasXY)
    {
        poHeader->MinX = GPKGReadDouble(pabyGpkg + 8, bLE);
        poHeader->MaxX = GPKGReadDouble(pabyGpkg + 16, bLE);
        poHeader->MinY = GPKGReadDouble(pabyGpkg + 24, bLE);
        poHeader->MaxY = GPKGReadDouble(pabyGpkg + 32, bLE);
    }
    if (poHeader->bExtentHasZ)
    {
        poHeader->MinZ = GPKGReadDouble(pabyGpkg + 40, bLE);
        poHeader->MaxZ = GPKGReadDouble(pabyGpkg + 48, bLE);
    }
    poHeader->nHeaderLen = nHeaderLen;
    return ZEKERR_NONE;
}

ZEKGeometry *GPKGGeometryFromBlob(const uint8_t *pabyGpkg, size_t nGpkgLen,
                                  ZEKSpatialReference *poSrs)
{
    GPKGHeader oHeader;
    if (GPKGHeaderFromBlob(pabyGpkg, nGpkgLen, &oHeader) != ZEKERR_NONE)
        return nullptr;

    ZEKGeometry *poGeom = nullptr;
    if (ZEKGeometryFactory::createFromWkb(
            pabyGpkg + oHeader.nHeaderLen, poSrs, &poGeom,
            nGpkgLen - oHeader.nHeaderLen, wkbVariantOldOgc) != ZEKERR_NONE)
    {
        delete poGeom;
        return nullptr;
    }
    return poGeom;
}

uint8_t *GPKGGeometryToBlob(const ZEKGeometry *poGeometry, int iSrsId,
                          size_t *pnWkbLen)
{
    const ZEKwkbGeometryType eFlat =
        ZEK_GT_Flatten(poGeometry->getGeometryType());
    const bool bPoint = eFlat == wkbPoint;
    const bool bEmpty = poGeometry->IsEmpty() != 0;
    const int nCoordDim = poGeometry->getCoordinateDimension();

    const size_t nHeaderLen =
        (bPoint || bEmpty) ? 8 : 8 + 16 * static_cast<size_t>(nCoordDim);
    const size_t nWkbLen = poGeometry->WkbSize();
    const size_t nTotal = nHeaderLen + nWkbLen;
    uint8_t *pabyWkb = static_cast<uint8_t *>(QOXMalloc(nTotal));
    if (pnWkbLen)
        *pnWkbLen = nTotal;

    int nEnvelope = 0;
    if (!bPoint && !bEmpty)
        nEnvelope = nCoordDim == 3 ? 2 : 1;
    pabyWkb[0] = 0x47;
    pabyWkb[1] = 0x50;
    pabyWkb[2] = 0;
    pabyWkb[3] = static_cast<uint8_t>(0x01 | (bEmpty ? 0x10 : 0) |
                                    (nEnvelope << 1));
    GPKGWriteLEUInt32(pabyWkb + 4, static_cast<uint32_t>(iSrsId));

    if (nEnvelope == 2)
    {
        ZEKEnvelope3D oEnv;
        poGeometry->getEnvelope(&oEnv);
        GPKGWriteLEDouble(pabyWkb + 8, oEnv.MinX);
        GPKGWriteLEDouble(pabyWkb + 16, oEnv.MaxX);
        GPKGWriteLEDouble(pabyWkb + 24, oEnv.MinY);
        GPKGWriteLEDouble(pabyWkb + 32, oEnv.MaxY);
        GPKGWriteLEDouble(pabyWkb + 40, oEnv.MinZ);
        GPKGWriteLEDouble(pabyWkb + 48, oEnv.MaxZ);
    }
    else if (nEnvelope == 1)
    {
        ZEKEnvelope oEnv;
        poGeometry->getEnvelope(&oEnv);
        GPKGWriteLEDouble(pabyWkb + 8, oEnv.MinX);
        GPKGWriteLEDouble(pabyWkb + 16, oEnv.MaxX);
        GPKGWriteLEDouble(pabyWkb + 24, oEnv.MinY);
        GPKGWriteLEDouble(pabyWkb + 32, oEnv.MaxY);
    }

    if (poGeometry->exportToWkb(wkbNDR, pabyWkb + nHeaderLen, wkbVariantIso) !=
        ZEKERR_NONE)
    {
        QOXFree(pabyWkb);
        return nullptr;
    }
    return pabyWkb;
}

/* ------------------------------------------------------------------------ */
/*      Type mapping                                                        */
/* ------------------------------------------------------------------------ */

int GPKGFieldTypeFromName(const char *pszGpkgName, ZEKFieldSubType &eSubType,
                          int &nMaxWidth)
{
    eSubType = ZFSTNone;
    nMaxWidth = 0;
    const size_t nLen = strlen(pszGpkgName);

    if (STARTS_WITH_CI(pszGpkgName, "INT"))
    {
        if (!EQUAL(pszGpkgName, "INT") && !EQUAL(pszGpkgName, "INTEGER"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Field format '%s' not supported. Interpreted as INT",
                     pszGpkgName);
        return ZFTInteger64;
    }
    if (EQUAL(pszGpkgName, "MEDIUMINT"))
        return ZFTInteger;
    if (EQUAL(pszGpkgName, "SMALLINT"))
    {
        eSubType = ZFSTInt16;
        return ZFTInteger;
    }
    if (EQUAL(pszGpkgName, "TINYINT"))
        return ZFTInteger;
    if (EQUAL(pszGpkgName, "BOOLEAN"))
    {
        eSubType = ZFSTBoolean;
        return ZFTInteger;
    }
    if (EQUAL(pszGpkgName, "FLOAT"))
    {
        eSubType = ZFSTFloat32;
        return ZFTReal;
    }
    if (EQUAL(pszGpkgName, "DOUBLE") || EQUAL(pszGpkgName, "REAL") ||
        EQUAL(pszGpkgName, "NUMERIC"))
        return ZFTReal;
    if (STARTS_WITH_CI(pszGpkgName, "TEXT"))
    {
        if (nLen > 4 && pszGpkgName[4] == '(')
            nMaxWidth = atoi(pszGpkgName + 5);
        else if (nLen > 4)
            QOXError(QE_Warning, QOXE_Generic,
                     "Field format '%s' not supported. Interpreted as TEXT",
                     pszGpkgName);
        return ZFTString;
    }
    if (STARTS_WITH_CI(pszGpkgName, "BLOB"))
    {
        if (nLen > 4 && pszGpkgName[4] != '(')
            QOXError(QE_Warning, QOXE_Generic,
                     "Field format '%s' not supported. Interpreted as BLOB",
                     pszGpkgName);
        return ZFTBinary;
    }
    if (EQUAL(pszGpkgName, "DATE"))
        return ZFTDate;
    if (EQUAL(pszGpkgName, "DATETIME"))
        return ZFTDateTime;
    if (EQUAL(pszGpkgName, "Geometry") || EQUAL(pszGpkgName, "GeomCollection") ||
        EQUAL(pszGpkgName, "GeometryCollection"))
        return GPKG_NO_FIELD_TYPE;

    const ZEKwkbGeometryType eGeomType = ZEKFromOGCGeomType(pszGpkgName);
    if (eGeomType == wkbUnknown || eGeomType == wkbNone)
        QOXError(QE_Warning, QOXE_Generic, "Field format '%s' not supported",
                 pszGpkgName);
    return GPKG_NO_FIELD_TYPE;
}

const char *GPKGFieldTypeName(ZEKFieldType eType, ZEKFieldSubType eSubType,
                              int nWidth)
{
    switch (eType)
    {
        case ZFTInteger:
            if (eSubType == ZFSTBoolean)
                return "BOOLEAN";
            if (eSubType == ZFSTInt16)
                return "SMALLINT";
            return "MEDIUMINT";
        case ZFTInteger64:
            return "INTEGER";
        case ZFTReal:
            return eSubType == ZFSTFloat32 ? "FLOAT" : "REAL";
        case ZFTString:
            if (nWidth > 0)
                return QOXSPrintf("TEXT(%d)", nWidth);
            return "TEXT";
        case ZFTBinary:
            return "BLOB";
        case ZFTDate:
            return "DATE";
        case ZFTDateTime:
            return "DATETIME";
        default:
            return "TEXT";
    }
}

ZEKwkbGeometryType GPKGGeometryTypeFromName(const char *pszGpkgName,
                                            bool bHasZ, bool bHasM)
{
    ZEKwkbGeometryType eType;
    if (EQUAL(pszGpkgName, "Geometry"))
        eType = wkbUnknown;
    else if (EQUAL(pszGpkgName, "GeomCollection") ||
             EQUAL(pszGpkgName, "GeometryCollection"))
        eType = wkbGeometryCollection;
    else
    {
        eType = ZEKFromOGCGeomType(pszGpkgName);
        if (eType == wkbUnknown || eType == wkbNone)
            return wkbNone;
    }
    if (bHasZ)
        eType = ZEK_GT_SetZ(eType);
    if (eType != wkbNone && bHasM)
        eType = ZEK_GT_SetM(eType);
    return eType;
}

/* ------------------------------------------------------------------------ */
/*      Rounding for R-tree boxes                                           */
/* ------------------------------------------------------------------------ */

float GPKGRoundDownToFloat(double dfX)
{
    const float fX = static_cast<float>(dfX);
    if (static_cast<double>(fX) > dfX)
    {
        if (dfX < 0)
            return static_cast<float>(dfX * (1.0 + 1.0 / (1 << 23)));
        return static_cast<float>(dfX * (1.0 - 1.0 / (1 << 23)));
    }
    return fX;
}

float GPKGRoundUpToFloat(double dfX)
{
    const float fX = static_cast<float>(dfX);
    if (dfX > static_cast<double>(fX))
    {
        if (dfX < 0)
            return static_cast<float>(dfX * (1.0 - 1.0 / (1 << 23)));
        return static_cast<float>(dfX * (1.0 + 1.0 / (1 << 23)));
    }
    return fX;
}
