/*
 * voxa_alg_priv.h: what the transformer kinds share inside the library: the
 * header that leads every argument block, the blocks of the general image,
 * reprojection and approximating kinds, and their serialise, deserialise and
 * create-similar entries.
 */
#ifndef VOXA_ALG_PRIV_H_INCLUDED
#define VOXA_ALG_PRIV_H_INCLUDED

#include "voxa_alg.h"

#include <cstring>

/** The four bytes every argument block starts with. */
#define VOXA_GTI2_SIGNATURE "VTI2"

typedef void (*VOXATransformerCleanupFunc)(void *pTransformerArg);
typedef QOXXMLNode *(*VOXATransformerSerializeFunc)(void *pTransformerArg);
typedef void *(*VOXATransformerCreateSimilarFunc)(void *pTransformerArg,
                                                  double dfRatioX,
                                                  double dfRatioY);

/** Leads every argument block; the generic operations work through it. */
struct VOXATransformerHeader
{
    /** "VTI2", tested as one 32-bit value. */
    char abySignature[4];
    /** The kind's class name (a string constant). */
    const char *pszClassName;
    VOXATransformerFunc pfnTransform;
    VOXATransformerCleanupFunc pfnCleanup;
    /** Null when the kind cannot be serialised. */
    VOXATransformerSerializeFunc pfnSerialize;
    /** Null when the kind has no scaled copy. */
    VOXATransformerCreateSimilarFunc pfnCreateSimilar;
};

/** One kind registered by outside code; the record is its handle. */
struct VOXATransformDeserializerEntry
{
    char *pszTransformName;
    VOXATransformerFunc pfnTransformerFunc;
    VOXATransformDeserializeFunc pfnDeserializeFunc;
};

/** Whether the block is non-null and starts with the signature. */
inline bool VOXAIsTransformerBlock(const void *pTransformerArg)
{
    if (pTransformerArg == nullptr)
        return false;
    uint32_t nSig = 0;
    uint32_t nExpected = 0;
    memcpy(&nSig, pTransformerArg, 4);
    memcpy(&nExpected, VOXA_GTI2_SIGNATURE, 4);
    return nSig == nExpected;
}

/** Fills a header with the signature, class name and entries. */
void VOXAInitTransformerHeader(VOXATransformerHeader *psHeader,
                               const char *pszClassName,
                               VOXATransformerFunc pfnTransform,
                               VOXATransformerCleanupFunc pfnCleanup,
                               VOXATransformerSerializeFunc pfnSerialize,
                               VOXATransformerCreateSimilarFunc pfnCreateSimilar);

/* ------------------------------------------------------------------------ */
/*      General image transformer                                          */
/* ------------------------------------------------------------------------ */

struct VOXAGenImgProjTransformInfo
{
    VOXATransformerHeader sTI;

    double adfSrcGeoTransform[6];
    double adfSrcInvGeoTransform[6];
    void *pSrcTransformArg;
    VOXATransformerFunc pSrcTransformer;

    void *pReprojectArg;
    VOXATransformerFunc pReproject;

    double adfDstGeoTransform[6];
    double adfDstInvGeoTransform[6];
    void *pDstTransformArg;
    VOXATransformerFunc pDstTransformer;

    /** CHECK_WITH_INVERT_PROJ when the block (or its last refresh) was
     * made. */
    bool bCheckWithInvertPROJ;
};

/** Zero-filled block with its header and invert-check snapshot; the
 * geotransforms start as the identity. */
VOXAGenImgProjTransformInfo *VOXAAllocGenImgProjTransformer();
QOXXMLNode *VOXASerializeGenImgProjTransformer(void *pTransformArg);
void *VOXADeserializeGenImgProjTransformer(QOXXMLNode *psTree);
void *VOXACreateSimilarGenImgProjTransformer(void *hTransformArg,
                                             double dfRatioX, double dfRatioY);
/** The general image block itself, or the base of an approximator, or
 * null (reported for foreign blocks with the caller's name). */
VOXAGenImgProjTransformInfo *VOXAFindGenImgProjTransformer(const char *pszFunc,
                                                           void *pTransformArg);

/* ------------------------------------------------------------------------ */
/*      Reprojection transformer                                           */
/* ------------------------------------------------------------------------ */

class ZEKCoordinateTransformation;

struct VOXAReprojectionTransformInfo
{
    VOXATransformerHeader sTI;
    char **papszOptions;
    double dfTime;
    ZEKCoordinateTransformation *poForwardTransform;
    ZEKCoordinateTransformation *poReverseTransform;
};

QOXXMLNode *VOXASerializeReprojectionTransformer(void *pTransformArg);
void *VOXADeserializeReprojectionTransformer(QOXXMLNode *psTree);

/* ------------------------------------------------------------------------ */
/*      Approximating transformer                                          */
/* ------------------------------------------------------------------------ */

struct VOXAApproxTransformInfo
{
    VOXATransformerHeader sTI;
    VOXATransformerFunc pfnBaseTransformer;
    void *pBaseCBData;
    double dfMaxErrorForward;
    double dfMaxErrorReverse;
    int bOwnSubtransformer;
};

QOXXMLNode *VOXASerializeApproxTransformer(void *pTransformArg);
void *VOXACreateSimilarApproxTransformer(void *hTransformArg, double dfRatioX,
                                         double dfRatioY);
/** Rebuilds an "ApproxTransformer" element (its base through
 * VOXADeserializeTransformer). */
void *VOXADeserializeApproxTransformer(QOXXMLNode *psTree);

/* ------------------------------------------------------------------------ */
/*      GCP, spline, RPC and geolocation kinds                             */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VOXASerializeGCPTransformer(void *pTransformArg);
void *VOXADeserializeGCPTransformer(QOXXMLNode *psTree);
void *VOXACreateSimilarGCPTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY);
QOXXMLNode *VOXASerializeTPSTransformer(void *pTransformArg);
void *VOXADeserializeTPSTransformer(QOXXMLNode *psTree);
void *VOXACreateSimilarTPSTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY);
QOXXMLNode *VOXASerializeRPCTransformer(void *pTransformArg);
void *VOXADeserializeRPCTransformer(QOXXMLNode *psTree);
void *VOXACreateSimilarRPCTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY);
QOXXMLNode *VOXASerializeGeoLocTransformer(void *pTransformArg);
void *VOXADeserializeGeoLocTransformer(QOXXMLNode *psTree);
void *VOXACreateSimilarGeoLocTransformer(void *hTransformArg, double dfRatioX,
                                         double dfRatioY);

/** What VOXACreateSideSubTransformer did. */
enum VOXASideTransformerResult
{
    VSTR_NOT_APPLICABLE = 0, /* no GCPs, RPC or geolocation for the method */
    VSTR_MADE = 1,
    VSTR_FAILED = 2 /* the sub-transformer reported why */
};

class ZEKSpatialReference;
/** The GCP polynomial, spline, RPC or geolocation step for one side of the
 * general image transformer; oSRS receives the side's reference unless
 * bSRSGiven. */
VOXASideTransformerResult VOXACreateSideSubTransformer(
    VOXADatasetH hDS, const char *pszMethod, QSLConstList papszOptions,
    bool bSRSGiven, ZEKSpatialReference &oSRS, void **ppArg,
    VOXATransformerFunc *ppfn);

/* ---- Colour quantisation, internal forms ---- */

/** Size of the work buffer of an 8-bit median cut over at most 65536
 * pixels (the colour count hash). */
constexpr size_t VOXA_MEDIAN_CUT_HASH_BYTES = 98317 * 24;
/** Size of the same buffer when the dithering uses it as its hash. */
constexpr size_t VOXA_DITHER_HASH_BYTES = 98317 * 16;
/** pabyRed/Green/Blue: the whole image (or null); pWorkBuffer: null, the
 * hash, or n^3 counters of the chosen width. */
QOXErr QOX_DLL VOXAComputeMedianCutPCTInternal(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    const uint8_t *pabyRed, const uint8_t *pabyGreen, const uint8_t *pabyBlue,
    int (*pfnIncludePixel)(int, int, void *), int nColors, int nBits,
    bool b64BitCounters, void *pWorkBuffer, VOXAColorTableH hColorTable,
    VOXAProgressCallback pfnProgress, void *pProgressArg);
/** pasDynamicColorMap: null (colour cube), or a cache of 2^24 entries, or
 * the hash when nBits is 8 and the image has at most 65536 pixels. */
QOXErr QOX_DLL VOXADitherRGB2PCTImpl(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    VOXARasterBandH hTarget, VOXAColorTableH hColorTable, int nBits,
    int16_t *pasDynamicColorMap, int bDither, VOXAProgressCallback pfnProgress,
    void *pProgressArg);
/** Entry of the packed palette (r | g << 8 | b << 16) nearest in summed
 * absolute difference; the lowest index among equals. */
int QOX_DLL VOXAFindNearestColor(int nColors, const int *panPCT,
                                 int nRedValue, int nGreenValue,
                                 int nBlueValue);
void QOX_DLL VOXAFillColorCube(int nColors, const int *panPCT,
                               uint8_t *pabyColorMap, int nCLevels);

#endif /* VOXA_ALG_PRIV_H_INCLUDED */
