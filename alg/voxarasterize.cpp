/*
 * voxarasterize.cpp: burning vector geometries into raster bands and
 * buffers, with fixed, attribute or Z values, replacing or adding.
 *
 * Geometries become vertex arrays in the pixel/line space of the target
 * window (through the caller's or a general image transformer) and are
 * scan-converted by the routines of scanline.cpp; the callbacks here decide
 * what a pixel receives.
 */
#include "voxarasterize_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Value conversion                                                    */
/* ------------------------------------------------------------------------ */

namespace
{

template <class T> inline T RoundClampUnsigned(double dfV)
{
    if (std::isnan(dfV))
        return 0;
    dfV += 0.5;
    const double dfMax = static_cast<double>(std::numeric_limits<T>::max());
    if (dfV < 0)
        return 0;
    if (dfV > dfMax)
        return std::numeric_limits<T>::max();
    return static_cast<T>(dfV);
}

template <class T> inline T RoundClampSigned(double dfV)
{
    if (std::isnan(dfV))
        return 0;
    dfV = dfV > 0 ? dfV + 0.5 : dfV - 0.5;
    const double dfMin = static_cast<double>(std::numeric_limits<T>::min());
    const double dfMax = static_cast<double>(std::numeric_limits<T>::max());
    if (dfV < dfMin)
        return std::numeric_limits<T>::min();
    if (dfV > dfMax)
        return std::numeric_limits<T>::max();
    return static_cast<T>(dfV);
}

/* The 64-bit ends are not representable as doubles: anything at or past
 * them saturates. */
inline uint64_t ToUInt64(double dfV)
{
    if (std::isnan(dfV))
        return 0;
    dfV += 0.5;
    if (dfV < 0)
        return 0;
    if (dfV >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(dfV);
}

inline int64_t ToInt64(double dfV)
{
    if (std::isnan(dfV))
        return 0;
    dfV = dfV > 0 ? dfV + 0.5 : dfV - 0.5;
    if (dfV >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (dfV <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(dfV);
}

inline float ToFloat32(double dfV)
{
    if (dfV > static_cast<double>(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (dfV < -static_cast<double>(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(dfV);
}

template <class T> struct Converter;
template <> struct Converter<uint8_t>
{
    static uint8_t Do(double v)
    {
        return RoundClampUnsigned<uint8_t>(v);
    }
};
template <> struct Converter<uint16_t>
{
    static uint16_t Do(double v)
    {
        return RoundClampUnsigned<uint16_t>(v);
    }
};
template <> struct Converter<uint32_t>
{
    static uint32_t Do(double v)
    {
        return RoundClampUnsigned<uint32_t>(v);
    }
};
template <> struct Converter<int16_t>
{
    static int16_t Do(double v)
    {
        return RoundClampSigned<int16_t>(v);
    }
};
template <> struct Converter<int32_t>
{
    static int32_t Do(double v)
    {
        return RoundClampSigned<int32_t>(v);
    }
};
template <> struct Converter<uint64_t>
{
    static uint64_t Do(double v)
    {
        return ToUInt64(v);
    }
};
template <> struct Converter<int64_t>
{
    static int64_t Do(double v)
    {
        return ToInt64(v);
    }
};
template <> struct Converter<float>
{
    static float Do(double v)
    {
        return ToFloat32(v);
    }
};
template <> struct Converter<double>
{
    static double Do(double v)
    {
        return v;
    }
};

template <class T>
void BurnRunT(unsigned char *pabyStart, int nPixelSpace, int nCount,
              double dfValue, VOXABurnMergeMode eMergeAlg)
{
    if (eMergeAlg == VRMA_Add)
    {
        for (int i = 0; i < nCount; ++i)
        {
            unsigned char *p = pabyStart + static_cast<size_t>(i) * nPixelSpace;
            T tCur;
            memcpy(&tCur, p, sizeof(T));
            const T tNew =
                Converter<T>::Do(static_cast<double>(tCur) + dfValue);
            memcpy(p, &tNew, sizeof(T));
        }
    }
    else
    {
        const T tNew = Converter<T>::Do(dfValue);
        for (int i = 0; i < nCount; ++i)
            memcpy(pabyStart + static_cast<size_t>(i) * nPixelSpace, &tNew,
                   sizeof(T));
    }
}

inline int64_t SaturatingAdd(int64_t a, int64_t b)
{
    if (a > 0 && b > 0 && a > std::numeric_limits<int64_t>::max() - b)
        return std::numeric_limits<int64_t>::max();
    if (a < 0 && b < 0 && a < std::numeric_limits<int64_t>::min() - b)
        return std::numeric_limits<int64_t>::min();
    return a + b;
}

/* Burns columns nXStart..nXEnd (already clipped) of line nY in every band. */
void BurnClippedRun(const VOXABurnContext *psCtx, int nY, int nXStart,
                    int nXEnd, double dfVariant)
{
    const int nCount = nXEnd - nXStart + 1;
    for (int iBand = 0; iBand < psCtx->nBands; ++iBand)
    {
        unsigned char *pabyStart =
            psCtx->pabyChunkBuf + static_cast<int64_t>(nY) * psCtx->nLineSpace +
            static_cast<int64_t>(nXStart) * psCtx->nPixelSpace +
            iBand * psCtx->nBandSpace;

        if (psCtx->eBurnValueType == VDT_Int64)
        {
            if (psCtx->eType != VDT_Int64 ||
                psCtx->eBurnValueSource != VBV_UserBurnValue)
                return;
            const int64_t nBurn =
                static_cast<const int64_t *>(psCtx->pBurnValues)[iBand];
            for (int i = 0; i < nCount; ++i)
            {
                unsigned char *p =
                    pabyStart + static_cast<size_t>(i) * psCtx->nPixelSpace;
                int64_t nVal = nBurn;
                if (psCtx->eMergeAlg == VRMA_Add)
                {
                    int64_t nCur;
                    memcpy(&nCur, p, sizeof(nCur));
                    nVal = SaturatingAdd(nCur, nBurn);
                }
                memcpy(p, &nVal, sizeof(nVal));
            }
            continue;
        }

        double dfValue = static_cast<const double *>(psCtx->pBurnValues)[iBand];
        if (psCtx->eBurnValueSource == VBV_Z)
            dfValue += dfVariant;

        switch (psCtx->eType)
        {
            case VDT_Byte:
                BurnRunT<uint8_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                  dfValue, psCtx->eMergeAlg);
                break;
            case VDT_UInt16:
                BurnRunT<uint16_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                   dfValue, psCtx->eMergeAlg);
                break;
            case VDT_Int16:
                BurnRunT<int16_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                  dfValue, psCtx->eMergeAlg);
                break;
            case VDT_UInt32:
                BurnRunT<uint32_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                   dfValue, psCtx->eMergeAlg);
                break;
            case VDT_Int32:
                BurnRunT<int32_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                  dfValue, psCtx->eMergeAlg);
                break;
            case VDT_UInt64:
                BurnRunT<uint64_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                   dfValue, psCtx->eMergeAlg);
                break;
            case VDT_Int64:
                BurnRunT<int64_t>(pabyStart, psCtx->nPixelSpace, nCount,
                                  dfValue, psCtx->eMergeAlg);
                break;
            case VDT_Float32:
                BurnRunT<float>(pabyStart, psCtx->nPixelSpace, nCount,
                                dfValue, psCtx->eMergeAlg);
                break;
            case VDT_Float64:
                BurnRunT<double>(pabyStart, psCtx->nPixelSpace, nCount,
                                 dfValue, psCtx->eMergeAlg);
                break;
            default:
                /* Complex buffers receive nothing. */
                return;
        }
    }
}

}  // namespace

void VOXABurnRun(void *pCBData, int nY, int nXStart, int nXEnd,
                 double dfVariant)
{
    const VOXABurnContext *psCtx = static_cast<VOXABurnContext *>(pCBData);
    if (nXEnd < nXStart)
        return;
    if (nXStart < 0)
        nXStart = 0;
    if (nXEnd > psCtx->nXSize - 1)
        nXEnd = psCtx->nXSize - 1;
    if (nXEnd < nXStart)
        return;
    BurnClippedRun(psCtx, nY, nXStart, nXEnd, dfVariant);
}

void VOXABurnPixel(void *pCBData, int nY, int nX, double dfVariant)
{
    BurnClippedRun(static_cast<VOXABurnContext *>(pCBData), nY, nX, nX,
                   dfVariant);
}

/* ------------------------------------------------------------------------ */
/*      Options and vertices                                                */
/* ------------------------------------------------------------------------ */

QOXErr VOXAParseRasterizeOptions(QSLConstList papszOptions, int *pbAllTouched,
                                 VOXABurnValueSource *peBurnValueSource,
                                 VOXABurnMergeMode *peMergeAlg,
                                 VOXARasterizeOptimisation *peOptim)
{
    *pbAllTouched = QOXFetchBool(papszOptions, "ALL_TOUCHED", false);

    const char *pszOpt = QSLFetchNameValue(papszOptions, "BURN_VALUE_FROM");
    *peBurnValueSource = VBV_UserBurnValue;
    if (pszOpt != nullptr)
    {
        if (EQUAL(pszOpt, "Z"))
            *peBurnValueSource = VBV_Z;
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognized value '%s' for BURN_VALUE_FROM.", pszOpt);
            return QE_Failure;
        }
    }

    *peMergeAlg = VRMA_Replace;
    pszOpt = QSLFetchNameValue(papszOptions, "MERGE_ALG");
    if (pszOpt != nullptr)
    {
        if (EQUAL(pszOpt, "ADD"))
            *peMergeAlg = VRMA_Add;
        else if (!EQUAL(pszOpt, "REPLACE"))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognized value '%s' for MERGE_ALG.", pszOpt);
            return QE_Failure;
        }
    }

    if (peOptim != nullptr)
    {
        *peOptim = VRO_Auto;
        pszOpt = QSLFetchNameValue(papszOptions, "OPTIM");
        if (pszOpt != nullptr)
        {
            if (EQUAL(pszOpt, "RASTER"))
                *peOptim = VRO_Raster;
            else if (EQUAL(pszOpt, "VECTOR"))
                *peOptim = VRO_Vector;
            else if (!EQUAL(pszOpt, "AUTO"))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unrecognized value '%s' for OPTIM.", pszOpt);
                return QE_Failure;
            }
        }
    }
    return QE_None;
}

void VOXACollectBurnPoints(const ZEKGeometry *poShape,
                           std::vector<double> &aX, std::vector<double> &aY,
                           std::vector<double> &aVariant,
                           std::vector<int> &aPartSize,
                           VOXABurnValueSource eBurnValueSrc)
{
    if (poShape == nullptr || poShape->IsEmpty())
        return;
    const bool bZ = eBurnValueSrc == VBV_Z;
    const ZEKwkbGeometryType eFlat =
        ZEK_GT_Flatten(poShape->getGeometryType());

    if (eFlat == wkbPoint)
    {
        const ZEKPoint *poPoint = poShape->toPoint();
        aX.push_back(poPoint->getX());
        aY.push_back(poPoint->getY());
        if (bZ)
            aVariant.push_back(poPoint->getZ());
        aPartSize.push_back(1);
    }
    else if (EQUAL(poShape->getGeometryName(), "LINEARRING"))
    {
        const ZEKLinearRing *poRing = poShape->toLinearRing();
        const int nCount = poRing->getNumPoints();
        aX.reserve(aX.size() + nCount);
        aY.reserve(aY.size() + nCount);
        if (bZ)
            aVariant.reserve(aVariant.size() + nCount);
        /* Every ring enters clockwise. */
        const bool bClockwise = poRing->isClockwise() != 0;
        for (int i = 0; i < nCount; ++i)
        {
            const int j = bClockwise ? i : nCount - 1 - i;
            aX.push_back(poRing->getX(j));
            aY.push_back(poRing->getY(j));
            if (bZ)
                aVariant.push_back(poRing->getZ(j));
        }
        aPartSize.push_back(nCount);
    }
    else if (eFlat == wkbLineString)
    {
        const ZEKLineString *poLine = poShape->toLineString();
        const int nCount = poLine->getNumPoints();
        aX.reserve(aX.size() + nCount);
        aY.reserve(aY.size() + nCount);
        if (bZ)
            aVariant.reserve(aVariant.size() + nCount);
        for (int i = nCount - 1; i >= 0; --i)
        {
            aX.push_back(poLine->getX(i));
            aY.push_back(poLine->getY(i));
            if (bZ)
                aVariant.push_back(poLine->getZ(i));
        }
        aPartSize.push_back(nCount);
    }
    else if (eFlat == wkbPolygon)
    {
        const ZEKPolygon *poPolygon = poShape->toPolygon();
        VOXACollectBurnPoints(poPolygon->getExteriorRing(), aX, aY, aVariant,
                              aPartSize, eBurnValueSrc);
        for (int i = 0; i < poPolygon->getNumInteriorRings(); ++i)
            VOXACollectBurnPoints(poPolygon->getInteriorRing(i), aX, aY,
                                  aVariant, aPartSize, eBurnValueSrc);
    }
    else if (eFlat == wkbMultiPoint || eFlat == wkbMultiLineString ||
             eFlat == wkbMultiPolygon || eFlat == wkbGeometryCollection)
    {
        const ZEKGeometryCollection *poGC = poShape->toGeometryCollection();
        for (int i = 0; i < poGC->getNumGeometries(); ++i)
            VOXACollectBurnPoints(poGC->getGeometryRef(i), aX, aY, aVariant,
                                  aPartSize, eBurnValueSrc);
    }
    else
    {
        QOXDebug("VOXA", "Rasterizer ignoring non-polygonal geometry.");
    }
}

/* ------------------------------------------------------------------------ */
/*      One geometry into one buffer                                        */
/* ------------------------------------------------------------------------ */

void VOXABurnGeometry(unsigned char *pabyChunkBuf, int nXOff, int nYOff,
                      int nXSize, int nYSize, int nBands, VOXADataType eType,
                      int nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
                      int bAllTouched, const ZEKGeometry *poShape,
                      VOXADataType eBurnValueType,
                      const double *padfBurnValues,
                      const int64_t *panBurnValues,
                      VOXABurnValueSource eBurnValueSrc,
                      VOXABurnMergeMode eMergeAlg,
                      VOXATransformerFunc pfnTransformer, void *pTransformArg)
{
    if (poShape == nullptr || poShape->IsEmpty())
        return;
    const ZEKwkbGeometryType eFlat =
        ZEK_GT_Flatten(poShape->getGeometryType());

    /* In replace mode the members of a collection overlap freely; in add
     * mode the collection is one even-odd shape. */
    if (eMergeAlg == VRMA_Replace &&
        (eFlat == wkbMultiLineString || eFlat == wkbMultiPolygon ||
         eFlat == wkbGeometryCollection))
    {
        const ZEKGeometryCollection *poGC = poShape->toGeometryCollection();
        for (int i = 0; i < poGC->getNumGeometries(); ++i)
            VOXABurnGeometry(pabyChunkBuf, nXOff, nYOff, nXSize, nYSize,
                             nBands, eType, nPixelSpace, nLineSpace,
                             nBandSpace, bAllTouched, poGC->getGeometryRef(i),
                             eBurnValueType, padfBurnValues, panBurnValues,
                             eBurnValueSrc, eMergeAlg, pfnTransformer,
                             pTransformArg);
        return;
    }

    if (nPixelSpace == 0)
        nPixelSpace = VOXAGetDataTypeSizeBytes(eType);
    if (nLineSpace == 0)
        nLineSpace = static_cast<int64_t>(nXSize) * nPixelSpace;
    if (nBandSpace == 0)
        nBandSpace = static_cast<int64_t>(nYSize) * nLineSpace;

    VOXABurnContext sCtx;
    sCtx.pabyChunkBuf = pabyChunkBuf;
    sCtx.nXSize = nXSize;
    sCtx.nYSize = nYSize;
    sCtx.nBands = nBands;
    sCtx.eType = eType;
    sCtx.nPixelSpace = nPixelSpace;
    sCtx.nLineSpace = nLineSpace;
    sCtx.nBandSpace = nBandSpace;
    sCtx.eBurnValueType = eBurnValueType;
    sCtx.pBurnValues = eBurnValueType == VDT_Int64
                           ? static_cast<const void *>(panBurnValues)
                           : static_cast<const void *>(padfBurnValues);
    sCtx.eBurnValueSource = eBurnValueSrc;
    sCtx.eMergeAlg = eMergeAlg;

    std::vector<double> aX, aY, aVariant;
    std::vector<int> aPartSize;
    VOXACollectBurnPoints(poShape, aX, aY, aVariant, aPartSize, eBurnValueSrc);
    if (aPartSize.empty())
        return;
    const int nPoints = static_cast<int>(aX.size());

    if (pfnTransformer != nullptr)
    {
        std::vector<int> anSuccess(aX.size(), 0);
        pfnTransformer(pTransformArg, FALSE, nPoints, aX.data(), aY.data(),
                       nullptr, anSuccess.data());
    }
    for (int i = 0; i < nPoints; ++i)
    {
        aX[i] -= nXOff;
        aY[i] -= nYOff;
    }

    const double *padfVariant =
        eBurnValueSrc == VBV_Z ? aVariant.data() : nullptr;
    const int nParts = static_cast<int>(aPartSize.size());
    const int bAvoidRepeats = eMergeAlg == VRMA_Add;

    switch (eFlat)
    {
        case wkbPoint:
        case wkbMultiPoint:
            VOXAScanPoints(nXSize, nYSize, nParts, aPartSize.data(),
                           aX.data(), aY.data(), padfVariant, VOXABurnPixel,
                           &sCtx);
            break;
        case wkbLineString:
        case wkbMultiLineString:
            if (bAllTouched)
                VOXAScanLineAllTouched(nXSize, nYSize, nParts,
                                       aPartSize.data(), aX.data(), aY.data(),
                                       padfVariant, VOXABurnPixel, &sCtx,
                                       bAvoidRepeats);
            else
                VOXAScanLine(nXSize, nYSize, nParts, aPartSize.data(),
                             aX.data(), aY.data(), padfVariant, VOXABurnPixel,
                             &sCtx);
            break;
        default:
            VOXAScanFillPolygon(nXSize, nYSize, nParts, aPartSize.data(),
                                aX.data(), aY.data(), padfVariant,
                                VOXABurnRun, &sCtx);
            if (bAllTouched)
            {
                /* The fill burns the whole polygon with the first vertex's
                 * value: the outline follows it. */
                if (padfVariant != nullptr)
                    std::fill(aVariant.begin(), aVariant.end(), aVariant[0]);
                VOXAScanLineAllTouched(nXSize, nYSize, nParts,
                                       aPartSize.data(), aX.data(), aY.data(),
                                       padfVariant, VOXABurnPixel, &sCtx,
                                       bAvoidRepeats);
            }
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Geometry lists                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

/* "DST_METHOD=NO_GEOTRANSFORM" when the dataset has no georeferencing at
 * all, so that pixel/line coordinates pass through. */
char **NoGeoTransformOptions(VOXADatasetH hDS, char **papszOptions)
{
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    if (VOXAGetGeoTransform(hDS, adfGT) != QE_None &&
        VOXAGetGCPCount(hDS) == 0 &&
        VOXAGetMetadata(hDS,
                        "RPC") == nullptr)
        papszOptions =
            QSLSetNameValue(papszOptions, "DST_METHOD", "NO_GEOTRANSFORM");
    return papszOptions;
}

int SwathFromOption(QSLConstList papszOptions, int64_t nLineBytes, int nYSize)
{
    int64_t nYChunk = 0;
    const char *pszChunk = QSLFetchNameValue(papszOptions, "CHUNKYSIZE");
    if (pszChunk != nullptr)
        nYChunk = atoi(pszChunk);
    if (nYChunk == 0)
    {
        nYChunk = nLineBytes > 0 ? VOXAGetCacheMax64() / nLineBytes : 1;
        if (nYChunk > INT_MAX)
            nYChunk = INT_MAX;
    }
    if (nYChunk < 1)
        nYChunk = 1;
    if (nYChunk > nYSize)
        nYChunk = nYSize;
    QOXDebug("VOXA", "Rasterizer operating on %d swaths of %d scanlines.",
             static_cast<int>((nYSize + nYChunk - 1) / nYChunk),
             static_cast<int>(nYChunk));
    return static_cast<int>(nYChunk);
}

QOXErr BurnGeometryList(VOXADatasetH hDS, int nBandCount,
                        const int *panBandList, int nGeomCount,
                        const ZEKGeometryH *pahGeometries,
                        VOXATransformerFunc pfnTransformer,
                        void *pTransformArg, VOXADataType eBurnValueType,
                        const double *padfGeomBurnValues,
                        const int64_t *panGeomBurnValues,
                        QSLConstList papszOptions,
                        VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (nBandCount == 0 || nGeomCount == 0)
    {
        pfnProgress(1.0, "", pProgressArg);
        return QE_None;
    }

    if (eBurnValueType == VDT_Int64)
    {
        for (int i = 0; i < nBandCount; ++i)
        {
            VOXARasterBandH hBand = VOXAGetRasterBand(hDS, panBandList[i]);
            if (hBand == nullptr)
                return QE_Failure;
            if (VOXAGetRasterDataType(hBand) != VDT_Int64)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "VOXARasterizeGeometriesInt64() only supported on "
                         "Int64 raster");
                return QE_Failure;
            }
        }
    }

    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, panBandList[0]);
    if (hBand == nullptr)
        return QE_Failure;

    int bAllTouched = FALSE;
    VOXABurnValueSource eBurnValueSource = VBV_UserBurnValue;
    VOXABurnMergeMode eMergeAlg = VRMA_Replace;
    VOXARasterizeOptimisation eOptim = VRO_Auto;
    if (VOXAParseRasterizeOptions(papszOptions, &bAllTouched,
                                  &eBurnValueSource, &eMergeAlg,
                                  &eOptim) != QE_None)
        return QE_Failure;

    void *pOwnTransformArg = nullptr;
    if (pfnTransformer == nullptr)
    {
        char **papszTransformerOptions = NoGeoTransformOptions(hDS, nullptr);
        pOwnTransformArg = VOXACreateGenImgProjTransformer2(
            nullptr, hDS, papszTransformerOptions);
        QSLDestroy(papszTransformerOptions);
        if (pOwnTransformArg == nullptr)
            return QE_Failure;
        pfnTransformer = VOXAGenImgProjTransform;
        pTransformArg = pOwnTransformArg;
    }

    int nBlockXSize = 0, nBlockYSize = 0;
    VOXAGetBlockSize(hBand, &nBlockXSize, &nBlockYSize);
    nBlockXSize = std::max(1, nBlockXSize);
    nBlockYSize = std::max(1, nBlockYSize);
    const int nBandXSize = VOXAGetRasterBandXSize(hBand);
    const int nBandYSize = VOXAGetRasterBandYSize(hBand);
    if (eOptim == VRO_Auto)
    {
        eOptim = VRO_Raster;
        if (nBlockYSize > 1 && nGeomCount > 10000 &&
            static_cast<int64_t>(nBandXSize) * nBandYSize / nGeomCount > 50)
        {
            eOptim = VRO_Vector;
            QOXDebug("VOXA", "The vector optim has been chosen automatically");
        }
    }

    QOXErr eErr = QE_None;
    const int nXSize = VOXAGetRasterXSize(hDS);
    const int nYSize = VOXAGetRasterYSize(hDS);
    const double *padfNoDouble = nullptr;
    const int64_t *panNoInt = nullptr;

    if (eOptim == VRO_Raster)
    {
        const VOXADataType eType =
            VOXAGetNonComplexDataType(VOXAGetRasterDataType(hBand));
        const int nTypeSize = VOXAGetDataTypeSizeBytes(eType);
        const int64_t nLineBytes =
            static_cast<int64_t>(nXSize) * nTypeSize * nBandCount;
        const int nYChunk = SwathFromOption(papszOptions, nLineBytes, nYSize);
        unsigned char *pabyChunkBuf = static_cast<unsigned char *>(
            VUQMalloc2Verbose(nYChunk, static_cast<size_t>(nLineBytes),
                              __FILE__, __LINE__));
        if (pabyChunkBuf == nullptr)
        {
            if (pOwnTransformArg != nullptr)
                VOXADestroyTransformer(pOwnTransformArg);
            return QE_Failure;
        }
        pfnProgress(0.0, nullptr, pProgressArg);
        for (int iY = 0; iY < nYSize && eErr == QE_None; iY += nYChunk)
        {
            const int nThisYChunk = std::min(nYChunk, nYSize - iY);
            eErr = VOXADatasetRasterIO(
                hDS, VF_Read, 0, iY, nXSize, nThisYChunk, pabyChunkBuf, nXSize,
                nThisYChunk, eType, nBandCount,
                const_cast<int *>(panBandList), 0, 0, 0);
            if (eErr != QE_None)
                break;
            for (int i = 0; i < nGeomCount; ++i)
                VOXABurnGeometry(
                    pabyChunkBuf, 0, iY, nXSize, nThisYChunk, nBandCount,
                    eType, 0, 0, 0, bAllTouched,
                    ZEKGeometry::FromHandle(pahGeometries[i]), eBurnValueType,
                    padfGeomBurnValues != nullptr
                        ? padfGeomBurnValues +
                              static_cast<size_t>(i) * nBandCount
                        : padfNoDouble,
                    panGeomBurnValues != nullptr
                        ? panGeomBurnValues +
                              static_cast<size_t>(i) * nBandCount
                        : panNoInt,
                    eBurnValueSource, eMergeAlg, pfnTransformer,
                    pTransformArg);
            eErr = VOXADatasetRasterIO(
                hDS, VF_Write, 0, iY, nXSize, nThisYChunk, pabyChunkBuf,
                nXSize, nThisYChunk, eType, nBandCount,
                const_cast<int *>(panBandList), 0, 0, 0);
            if (eErr == QE_None &&
                !pfnProgress((iY + nThisYChunk) / static_cast<double>(nYSize),
                             "", pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
            }
        }
        VUQFree(pabyChunkBuf);
    }
    else
    {
        const VOXADataType eType =
            VOXAGetRasterDataType(hBand) == VDT_Byte ? VDT_Byte
            : eBurnValueType == VDT_Int64            ? VDT_Int64
                                                     : VDT_Float64;
        const int nTypeSize = VOXAGetDataTypeSizeBytes(eType);
        const int nXBlocks = (nBandXSize + nBlockXSize - 1) / nBlockXSize;
        const int nYBlocks = (nBandYSize + nBlockYSize - 1) / nBlockYSize;
        const int64_t nPixelBytes = static_cast<int64_t>(nBandCount) * nTypeSize;
        const int64_t nBudget = std::min(
            VOXAGetCacheMax64() / nPixelBytes / nBlockYSize / nBlockXSize,
            static_cast<int64_t>(INT_MAX) / nPixelBytes / nBlockYSize /
                nBlockXSize);
        const int nXChunkBlocks = static_cast<int>(std::max<int64_t>(
            1, std::min<int64_t>(nXBlocks, static_cast<int64_t>(std::sqrt(
                                               static_cast<double>(nBudget))))));
        const int nYChunkBlocks = static_cast<int>(std::max<int64_t>(
            1, std::min<int64_t>(nYBlocks, nBudget / nXChunkBlocks)));
        const int nChunkXSize = nXChunkBlocks * nBlockXSize;
        const int nChunkYSize = nYChunkBlocks * nBlockYSize;
        unsigned char *pabyChunkBuf =
            static_cast<unsigned char *>(VUQMalloc2Verbose(
                static_cast<size_t>(nPixelBytes),
                static_cast<size_t>(nChunkXSize) * nChunkYSize, __FILE__,
                __LINE__));
        if (pabyChunkBuf == nullptr)
        {
            if (pOwnTransformArg != nullptr)
                VOXADestroyTransformer(pOwnTransformArg);
            return QE_Failure;
        }
        pfnProgress(0.0, nullptr, pProgressArg);

        for (int i = 0; i < nGeomCount && eErr == QE_None; ++i)
        {
            const ZEKGeometry *poGeom =
                ZEKGeometry::FromHandle(pahGeometries[i]);
            if (poGeom == nullptr || poGeom->IsEmpty())
                continue;
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            if (pfnTransformer != nullptr)
            {
                double adfX[2] = {sEnv.MinX, sEnv.MaxX};
                double adfY[2] = {sEnv.MinY, sEnv.MaxY};
                int anSuccess[2] = {0, 0};
                pfnTransformer(pTransformArg, FALSE, 2, adfX, adfY, nullptr,
                               anSuccess);
                sEnv.MinX = std::min(adfX[0], adfX[1]);
                sEnv.MaxX = std::max(adfX[0], adfX[1]);
                sEnv.MinY = std::min(adfY[0], adfY[1]);
                sEnv.MaxY = std::max(adfY[0], adfY[1]);
            }
            const auto Trunc = [](double v)
            {
                if (!(v > INT_MIN))
                    return INT_MIN;
                if (!(v < INT_MAX))
                    return INT_MAX;
                return static_cast<int>(v);
            };
            const int nFirstXBlock =
                std::max(0, Trunc(sEnv.MinX) / nBlockXSize);
            const int nLastXBlock = std::min(
                nXBlocks - 1, Trunc(sEnv.MaxX + 1) / nBlockXSize);
            const int nFirstYBlock =
                std::max(0, Trunc(sEnv.MinY) / nBlockYSize);
            const int nLastYBlock = std::min(
                nYBlocks - 1, Trunc(sEnv.MaxY + 1) / nBlockYSize);

            for (int nXB = nFirstXBlock;
                 nXB <= nLastXBlock && eErr == QE_None; nXB += nXChunkBlocks)
            {
                for (int nYB = nFirstYBlock;
                     nYB <= nLastYBlock && eErr == QE_None;
                     nYB += nYChunkBlocks)
                {
                    const int nXOff = nXB * nBlockXSize;
                    const int nYOff = nYB * nBlockYSize;
                    const int nXBlocksHere =
                        std::min(nXChunkBlocks, nLastXBlock - nXB + 1);
                    const int nYBlocksHere =
                        std::min(nYChunkBlocks, nLastYBlock - nYB + 1);
                    const int nW = std::min(nXBlocksHere * nBlockXSize,
                                            nBandXSize - nXOff);
                    const int nH = std::min(nYBlocksHere * nBlockYSize,
                                            nBandYSize - nYOff);
                    eErr = VOXADatasetRasterIO(
                        hDS, VF_Read, nXOff, nYOff, nW, nH, pabyChunkBuf, nW,
                        nH, eType, nBandCount, const_cast<int *>(panBandList),
                        0, 0, 0);
                    if (eErr != QE_None)
                        break;
                    VOXABurnGeometry(
                        pabyChunkBuf, nXOff, nYOff, nW, nH, nBandCount, eType,
                        0, 0, 0, bAllTouched, poGeom, eBurnValueType,
                        padfGeomBurnValues != nullptr
                            ? padfGeomBurnValues +
                                  static_cast<size_t>(i) * nBandCount
                            : padfNoDouble,
                        panGeomBurnValues != nullptr
                            ? panGeomBurnValues +
                                  static_cast<size_t>(i) * nBandCount
                            : panNoInt,
                        eBurnValueSource, eMergeAlg, pfnTransformer,
                        pTransformArg);
                    eErr = VOXADatasetRasterIO(
                        hDS, VF_Write, nXOff, nYOff, nW, nH, pabyChunkBuf, nW,
                        nH, eType, nBandCount, const_cast<int *>(panBandList),
                        0, 0, 0);
                }
            }
            if (eErr == QE_None &&
                !pfnProgress(static_cast<double>(i) / nGeomCount, "",
                             pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
            }
        }
        if (eErr == QE_None && !pfnProgress(1.0, "", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
        VUQFree(pabyChunkBuf);
    }

    if (pOwnTransformArg != nullptr)
        VOXADestroyTransformer(pOwnTransformArg);
    return eErr;
}

}  // namespace

QOXErr VOXARasterizeGeometries(VOXADatasetH hDS, int nBandCount,
                               const int *panBandList, int nGeomCount,
                               const ZEKGeometryH *pahGeometries,
                               VOXATransformerFunc pfnTransformer,
                               void *pTransformArg,
                               const double *padfGeomBurnValues,
                               QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressArg)
{
    VALIDATE_POINTER1(hDS, "VOXARasterizeGeometries", QE_Failure);
    try
    {
        return BurnGeometryList(hDS, nBandCount, panBandList, nGeomCount,
                                pahGeometries, pfnTransformer, pTransformArg,
                                VDT_Float64, padfGeomBurnValues, nullptr,
                                papszOptions, pfnProgress, pProgressArg);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}

QOXErr VOXARasterizeGeometriesInt64(VOXADatasetH hDS, int nBandCount,
                                    const int *panBandList, int nGeomCount,
                                    const ZEKGeometryH *pahGeometries,
                                    VOXATransformerFunc pfnTransformer,
                                    void *pTransformArg,
                                    const int64_t *panGeomBurnValues,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressArg)
{
    VALIDATE_POINTER1(hDS, "VOXARasterizeGeometriesInt64", QE_Failure);
    try
    {
        return BurnGeometryList(hDS, nBandCount, panBandList, nGeomCount,
                                pahGeometries, pfnTransformer, pTransformArg,
                                VDT_Int64, nullptr, panGeomBurnValues,
                                papszOptions, pfnProgress, pProgressArg);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}

/* ------------------------------------------------------------------------ */
/*      Layers                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

/* The layer's reference as WKT for "SRC_SRS", or a warning and nothing. */
std::string LayerSRSWkt(ZEKLayer *poLayer)
{
    std::string osWKT;
    const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
    char *pszWKT = nullptr;
    if (poSRS != nullptr && poSRS->exportToWkt(&pszWKT) == ZEKERR_NONE &&
        pszWKT != nullptr)
        osWKT = pszWKT;
    VUQFree(pszWKT);
    if (osWKT.empty())
        QOXError(QE_Warning, QOXE_Generic,
                 "Failed to fetch spatial reference on layer %s to build "
                 "transformer, assuming matching coordinate systems.",
                 poLayer->GetName());
    return osWKT;
}

/* -1 when the layer is to be skipped; the attribute's index otherwise (or
 * -2 without an attribute). */
int LayerAttributeIndex(ZEKLayer *poLayer, const char *pszBurnAttribute)
{
    if (pszBurnAttribute == nullptr)
        return -2;
    const int iField =
        poLayer->GetLayerDefn()->GetFieldIndex(pszBurnAttribute);
    if (iField < 0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Failed to find field %s on layer %s, skipping.",
                 pszBurnAttribute, poLayer->GetName());
        return -1;
    }
    return iField;
}

QOXErr RasterizeLayersImpl(VOXADatasetH hDS, int nBandCount,
                           const int *panBandList, int nLayerCount,
                           const ZEKLayerH *pahLayers,
                           VOXATransformerFunc pfnTransformer,
                           void *pTransformArg,
                           const double *padfLayerBurnValues,
                           QSLConstList papszOptions,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressArg)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (nBandCount == 0 || nLayerCount == 0)
        return QE_None;

    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, panBandList[0]);
    if (hBand == nullptr)
        return QE_Failure;

    int bAllTouched = FALSE;
    VOXABurnValueSource eBurnValueSource = VBV_UserBurnValue;
    VOXABurnMergeMode eMergeAlg = VRMA_Replace;
    /* The work order has no effect here but is still validated. */
    VOXARasterizeOptimisation eOptim;
    if (VOXAParseRasterizeOptions(papszOptions, &bAllTouched,
                                  &eBurnValueSource, &eMergeAlg,
                                  &eOptim) != QE_None)
        return QE_Failure;

    const VOXADataType eType = VOXAGetRasterDataType(hBand);
    const int nXSize = VOXAGetRasterXSize(hDS);
    const int nYSize = VOXAGetRasterYSize(hDS);
    const int64_t nLineBytes = static_cast<int64_t>(nXSize) *
                               VOXAGetDataTypeSizeBytes(eType) * nBandCount;
    const int nYChunk = SwathFromOption(papszOptions, nLineBytes, nYSize);
    unsigned char *pabyChunkBuf = static_cast<unsigned char *>(
        VUQMalloc2Verbose(nYChunk, static_cast<size_t>(nLineBytes), __FILE__,
                          __LINE__));
    if (pabyChunkBuf == nullptr)
        return QE_Failure;

    QOXErr eErr = QE_None;
    const bool bWhole = nYChunk == nYSize;
    if (bWhole)
    {
        eErr = VOXADatasetRasterIO(hDS, VF_Read, 0, 0, nXSize, nYSize,
                                   pabyChunkBuf, nXSize, nYSize, eType,
                                   nBandCount, const_cast<int *>(panBandList),
                                   0, 0, 0);
        if (eErr != QE_None)
        {
            VUQFree(pabyChunkBuf);
            return QE_Failure;
        }
    }

    const char *pszBurnAttribute =
        QSLFetchNameValue(papszOptions, "ATTRIBUTE");
    pfnProgress(0.0, nullptr, pProgressArg);

    for (int iLayer = 0; iLayer < nLayerCount && eErr == QE_None; ++iLayer)
    {
        ZEKLayer *poLayer = ZEKLayer::FromHandle(pahLayers[iLayer]);
        if (poLayer == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Layer element number %d is NULL, skipping.", iLayer);
            continue;
        }
        if (poLayer->GetFeatureCount(FALSE) == 0)
            continue;
        const int iBurnField = LayerAttributeIndex(poLayer, pszBurnAttribute);
        if (iBurnField == -1)
            continue;

        void *pOwnTransformArg = nullptr;
        VOXATransformerFunc pfnThisTransformer = pfnTransformer;
        void *pThisTransformArg = pTransformArg;
        if (pfnTransformer == nullptr)
        {
            const std::string osWKT = LayerSRSWkt(poLayer);
            char **papszTransformerOptions = nullptr;
            if (!osWKT.empty())
                papszTransformerOptions = QSLSetNameValue(
                    papszTransformerOptions, "SRC_SRS", osWKT.c_str());
            papszTransformerOptions =
                NoGeoTransformOptions(hDS, papszTransformerOptions);
            pOwnTransformArg = VOXACreateGenImgProjTransformer2(
                nullptr, hDS, papszTransformerOptions);
            QSLDestroy(papszTransformerOptions);
            if (pOwnTransformArg == nullptr)
            {
                VUQFree(pabyChunkBuf);
                return QE_Failure;
            }
            pfnThisTransformer = VOXAGenImgProjTransform;
            pThisTransformArg = pOwnTransformArg;
        }

        poLayer->ResetReading();
        std::vector<double> adfAttrValues(nBandCount);
        for (int iY = 0; iY < nYSize && eErr == QE_None; iY += nYChunk)
        {
            const int nThisYChunk = std::min(nYChunk, nYSize - iY);
            if (!bWhole)
            {
                eErr = VOXADatasetRasterIO(
                    hDS, VF_Read, 0, iY, nXSize, nThisYChunk, pabyChunkBuf,
                    nXSize, nThisYChunk, eType, nBandCount,
                    const_cast<int *>(panBandList), 0, 0, 0);
                if (eErr != QE_None)
                    break;
            }
            for (auto &&poFeat : poLayer)
            {
                const double *padfBurn =
                    padfLayerBurnValues +
                    static_cast<size_t>(iLayer) * nBandCount;
                if (iBurnField >= 0)
                {
                    std::fill(adfAttrValues.begin(), adfAttrValues.end(),
                              poFeat->GetFieldAsDouble(iBurnField));
                    padfBurn = adfAttrValues.data();
                }
                VOXABurnGeometry(pabyChunkBuf, 0, iY, nXSize, nThisYChunk,
                                 nBandCount, eType, 0, 0, 0, bAllTouched,
                                 poFeat->GetGeometryRef(), VDT_Float64,
                                 padfBurn, nullptr, eBurnValueSource,
                                 eMergeAlg, pfnThisTransformer,
                                 pThisTransformArg);
            }
            if (!bWhole)
                eErr = VOXADatasetRasterIO(
                    hDS, VF_Write, 0, iY, nXSize, nThisYChunk, pabyChunkBuf,
                    nXSize, nThisYChunk, eType, nBandCount,
                    const_cast<int *>(panBandList), 0, 0, 0);
            poLayer->ResetReading();
            if (!pfnProgress((iY + nThisYChunk) / static_cast<double>(nYSize),
                             "", pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
            }
        }
        if (pOwnTransformArg != nullptr)
            VOXADestroyTransformer(pOwnTransformArg);
    }

    if (bWhole && eErr == QE_None)
        eErr = VOXADatasetRasterIO(hDS, VF_Write, 0, 0, nXSize, nYSize,
                                   pabyChunkBuf, nXSize, nYSize, eType,
                                   nBandCount, const_cast<int *>(panBandList),
                                   0, 0, 0);
    VUQFree(pabyChunkBuf);
    return eErr;
}

QOXErr RasterizeLayersBufImpl(void *pData, int nBufXSize, int nBufYSize,
                              VOXADataType eBufType, int nPixelSpace,
                              int nLineSpace, int nLayerCount,
                              const ZEKLayerH *pahLayers,
                              const char *pszDstProjection,
                              const double *padfDstGeoTransform,
                              VOXATransformerFunc pfnTransformer,
                              void *pTransformArg, double dfBurnValue,
                              QSLConstList papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (eBufType < VDT_Byte || eBufType > VDT_Int64 ||
        VOXADataTypeIsComplex(eBufType))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXARasterizeLayersBuf(): unsupported data type of "
                 "eBufType");
        return QE_Failure;
    }
    const int nTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (nPixelSpace == 0)
        nPixelSpace = nTypeSize;
    if (nPixelSpace < nTypeSize)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXARasterizeLayersBuf(): unsupported value of nPixelSpace");
        return QE_Failure;
    }
    int64_t nLineSpace64 = nLineSpace;
    if (nLineSpace64 == 0)
        nLineSpace64 = static_cast<int64_t>(nBufXSize) * nPixelSpace;
    if (nLineSpace64 < static_cast<int64_t>(nBufXSize) * nPixelSpace)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXARasterizeLayersBuf(): unsupported value of nLineSpace");
        return QE_Failure;
    }
    if (nLayerCount == 0)
        return QE_None;

    int bAllTouched = FALSE;
    VOXABurnValueSource eBurnValueSource = VBV_UserBurnValue;
    VOXABurnMergeMode eMergeAlg = VRMA_Replace;
    VOXARasterizeOptimisation eOptim;
    if (VOXAParseRasterizeOptions(papszOptions, &bAllTouched,
                                  &eBurnValueSource, &eMergeAlg,
                                  &eOptim) != QE_None)
        return QE_Failure;

    const char *pszBurnAttribute =
        QSLFetchNameValue(papszOptions, "ATTRIBUTE");
    pfnProgress(0.0, nullptr, pProgressArg);

    for (int iLayer = 0; iLayer < nLayerCount; ++iLayer)
    {
        ZEKLayer *poLayer = ZEKLayer::FromHandle(pahLayers[iLayer]);
        if (poLayer == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Layer element number %d is NULL, skipping.", iLayer);
            continue;
        }
        if (poLayer->GetFeatureCount(FALSE) == 0)
            continue;
        const int iBurnField = LayerAttributeIndex(poLayer, pszBurnAttribute);
        if (iBurnField == -1)
            continue;

        void *pOwnTransformArg = nullptr;
        VOXATransformerFunc pfnThisTransformer = pfnTransformer;
        void *pThisTransformArg = pTransformArg;
        if (pfnTransformer == nullptr)
        {
            const std::string osWKT = LayerSRSWkt(poLayer);
            pOwnTransformArg = VOXACreateGenImgProjTransformer3(
                osWKT.empty() ? nullptr : osWKT.c_str(), nullptr,
                pszDstProjection, padfDstGeoTransform);
            if (pOwnTransformArg == nullptr)
                return QE_Failure;
            pfnThisTransformer = VOXAGenImgProjTransform;
            pThisTransformArg = pOwnTransformArg;
        }

        for (auto &&poFeat : poLayer)
        {
            double dfValue = dfBurnValue;
            if (iBurnField >= 0)
                dfValue = poFeat->GetFieldAsDouble(iBurnField);
            VOXABurnGeometry(static_cast<unsigned char *>(pData), 0, 0,
                             nBufXSize, nBufYSize, 1, eBufType, nPixelSpace,
                             nLineSpace64, 0, bAllTouched,
                             poFeat->GetGeometryRef(), VDT_Float64, &dfValue,
                             nullptr, eBurnValueSource, eMergeAlg,
                             pfnThisTransformer, pThisTransformArg);
        }
        poLayer->ResetReading();
        const bool bGoOn = pfnProgress(1.0, "", pProgressArg) != 0;
        if (pOwnTransformArg != nullptr)
            VOXADestroyTransformer(pOwnTransformArg);
        if (!bGoOn)
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            return QE_Failure;
        }
    }
    return QE_None;
}

}  // namespace

QOXErr VOXARasterizeLayers(VOXADatasetH hDS, int nBandCount,
                           const int *panBandList, int nLayerCount,
                           const ZEKLayerH *pahLayers,
                           VOXATransformerFunc pfnTransformer,
                           void *pTransformArg,
                           const double *padfLayerBurnValues,
                           QSLConstList papszOptions,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressArg)
{
    VALIDATE_POINTER1(hDS, "VOXARasterizeLayers", QE_Failure);
    try
    {
        return RasterizeLayersImpl(hDS, nBandCount, panBandList, nLayerCount,
                                   pahLayers, pfnTransformer, pTransformArg,
                                   padfLayerBurnValues, papszOptions,
                                   pfnProgress, pProgressArg);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}

QOXErr VOXARasterizeLayersBuf(void *pData, int nBufXSize, int nBufYSize,
                              VOXADataType eBufType, int nPixelSpace,
                              int nLineSpace, int nLayerCount,
                              const ZEKLayerH *pahLayers,
                              const char *pszDstProjection,
                              const double *padfDstGeoTransform,
                              VOXATransformerFunc pfnTransformer,
                              void *pTransformArg, double dfBurnValue,
                              QSLConstList papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg)
{
    try
    {
        return RasterizeLayersBufImpl(
            pData, nBufXSize, nBufYSize, eBufType, nPixelSpace, nLineSpace,
            nLayerCount, pahLayers, pszDstProjection, padfDstGeoTransform,
            pfnTransformer, pTransformArg, dfBurnValue, papszOptions,
            pfnProgress, pProgressArg);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}
