/*
 * zekct_api.cpp: the ZTC flat interface over coordinate transformations
 * and their options. Each function checks the transformation handle,
 * forwards, and keeps C++ exceptions inside.
 */
#include "zekct_p.h"

#include <exception>
#include <new>

#include "qox_error.h"
#include "zek_srs_api.h"

namespace
{

void ZTCReportException(const char *pszFunc, const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e) != nullptr)
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in %s", pszFunc);
    else
        QOXError(QE_Failure, QOXE_Generic, "%s: %s", pszFunc, e.what());
}

/* Runs the forwarding call; an exception becomes a report and the neutral
 * value. */
template <class R, class F> R ZTCCall(const char *pszFunc, R neutral, F &&func)
{
    try
    {
        return func();
    }
    catch (const std::exception &e)
    {
        ZTCReportException(pszFunc, e);
    }
    return neutral;
}

ZEKCoordinateTransformation *CT(ZEKCoordinateTransformationH hTransform)
{
    return ZEKCoordinateTransformation::FromHandle(hTransform);
}

const ZEKSpatialReference *SRS(ZEKSpatialReferenceH hSRS)
{
    return ZEKSpatialReference::FromHandle(hSRS);
}

}  // namespace

ZEKCoordinateTransformationH
ZTCNewCoordinateTransformation(ZEKSpatialReferenceH hSourceSRS,
                               ZEKSpatialReferenceH hTargetSRS)
{
    return ZTCNewCoordinateTransformationEx(hSourceSRS, hTargetSRS, nullptr);
}

ZEKCoordinateTransformationH ZTCNewCoordinateTransformationEx(
    ZEKSpatialReferenceH hSourceSRS, ZEKSpatialReferenceH hTargetSRS,
    ZEKCoordinateTransformationOptionsH hOptions)
{
    return ZTCCall(
        "ZTCNewCoordinateTransformationEx",
        static_cast<ZEKCoordinateTransformationH>(nullptr),
        [&]()
        {
            const ZEKCoordinateTransformationOptions oOptions =
                hOptions ? ZEKCoordinateTransformationOptions(*hOptions)
                         : ZEKCoordinateTransformationOptions();
            return ZEKCoordinateTransformation::ToHandle(
                ZEKCreateCoordinateTransformation(SRS(hSourceSRS),
                                                  SRS(hTargetSRS), oOptions));
        });
}

ZEKCoordinateTransformationOptionsH ZTCNewCoordinateTransformationOptions(void)
{
    return ZTCCall("ZTCNewCoordinateTransformationOptions",
                   static_cast<ZEKCoordinateTransformationOptionsH>(nullptr),
                   []() { return new ZEKCoordinateTransformationOptions(); });
}

void ZTCDestroyCoordinateTransformationOptions(
    ZEKCoordinateTransformationOptionsH hOptions)
{
    delete hOptions;
}

int ZTCCoordinateTransformationOptionsSetOperation(
    ZEKCoordinateTransformationOptionsH hOptions, const char *pszCO, int bReverseCO)
{
    return ZTCCall("ZTCCoordinateTransformationOptionsSetOperation", 0,
                   [&]()
                   {
                       return hOptions->SetCoordinateOperation(pszCO,
                                                               bReverseCO != 0)
                                  ? 1
                                  : 0;
                   });
}

int ZTCCoordinateTransformationOptionsSetAreaOfInterest(
    ZEKCoordinateTransformationOptionsH hOptions, double dfWestLongitudeDeg,
    double dfSouthLatitudeDeg, double dfEastLongitudeDeg,
    double dfNorthLatitudeDeg)
{
    return hOptions->SetAreaOfInterest(dfWestLongitudeDeg, dfSouthLatitudeDeg,
                                       dfEastLongitudeDeg, dfNorthLatitudeDeg)
               ? 1
               : 0;
}

int ZTCCoordinateTransformationOptionsSetDesiredAccuracy(
    ZEKCoordinateTransformationOptionsH hOptions, double dfAccuracy)
{
    return hOptions->SetDesiredAccuracy(dfAccuracy) ? 1 : 0;
}

int ZTCCoordinateTransformationOptionsSetBallparkAllowed(
    ZEKCoordinateTransformationOptionsH hOptions, int bAllowBallpark)
{
    return hOptions->SetBallparkAllowed(bAllowBallpark != 0) ? 1 : 0;
}

void ZTCDestroyCoordinateTransformation(ZEKCoordinateTransformationH hTransform)
{
    ZTCCall("ZTCDestroyCoordinateTransformation", 0,
            [&]()
            {
                ZEKCoordinateTransformation::DestroyCT(CT(hTransform));
                return 0;
            });
}

int ZTCTransform(ZEKCoordinateTransformationH hTransform, int nCount, double *x,
                 double *y, double *z)
{
    VALIDATE_POINTER1(hTransform, "ZTCTransform", 0);
    return ZTCCall("ZTCTransform", 0,
                   [&]() { return CT(hTransform)->Transform(nCount, x, y, z, nullptr); });
}

int ZTCTransformEx(ZEKCoordinateTransformationH hTransform, int nCount,
                   double *x, double *y, double *z, int *pabSuccess)
{
    VALIDATE_POINTER1(hTransform, "ZTCTransformEx", 0);
    return ZTCCall("ZTCTransformEx", 0,
                   [&]()
                   { return CT(hTransform)->Transform(nCount, x, y, z, pabSuccess); });
}

int ZTCTransform4D(ZEKCoordinateTransformationH hTransform, int nCount,
                   double *x, double *y, double *z, double *t, int *pabSuccess)
{
    VALIDATE_POINTER1(hTransform, "ZTCTransform4D", 0);
    return ZTCCall("ZTCTransform4D", 0,
                   [&]()
                   { return CT(hTransform)->Transform(nCount, x, y, z, t, pabSuccess); });
}

int ZTCTransform4DWithErrorCodes(ZEKCoordinateTransformationH hTransform,
                                 int nCount, double *x, double *y, double *z,
                                 double *t, int *panErrorCodes)
{
    VALIDATE_POINTER1(hTransform, "ZTCTransform4DWithErrorCodes", 0);
    return ZTCCall("ZTCTransform4DWithErrorCodes", 0,
                   [&]()
                   {
                       return CT(hTransform)->TransformWithErrorCodes(
                           nCount, x, y, z, t, panErrorCodes);
                   });
}

int ZTCTransformBounds(ZEKCoordinateTransformationH hTransform, double xmin,
                       double ymin, double xmax, double ymax, double *out_xmin,
                       double *out_ymin, double *out_xmax, double *out_ymax,
                       int densify_pts)
{
    VALIDATE_POINTER1(hTransform, "TransformBounds", 0);
    return ZTCCall("TransformBounds", 0,
                   [&]()
                   {
                       return CT(hTransform)->TransformBounds(
                           xmin, ymin, xmax, ymax, out_xmin, out_ymin, out_xmax,
                           out_ymax, densify_pts);
                   });
}

ZEKCoordinateTransformationH ZTCClone(ZEKCoordinateTransformationH hTransform)
{
    VALIDATE_POINTER1(hTransform, "ZTCClone", nullptr);
    return ZTCCall("ZTCClone", static_cast<ZEKCoordinateTransformationH>(nullptr),
                   [&]()
                   {
                       return ZEKCoordinateTransformation::ToHandle(
                           CT(hTransform)->Clone());
                   });
}

ZEKSpatialReferenceH ZTCGetSourceCS(ZEKCoordinateTransformationH hTransform)
{
    VALIDATE_POINTER1(hTransform, "ZTCGetSourceCS", nullptr);
    return ZEKSpatialReference::ToHandle(
        const_cast<ZEKSpatialReference *>(CT(hTransform)->GetSourceCS()));
}

ZEKSpatialReferenceH ZTCGetTargetCS(ZEKCoordinateTransformationH hTransform)
{
    VALIDATE_POINTER1(hTransform, "ZTCGetTargetCS", nullptr);
    return ZEKSpatialReference::ToHandle(
        const_cast<ZEKSpatialReference *>(CT(hTransform)->GetTargetCS()));
}

ZEKCoordinateTransformationH ZTCGetInverse(ZEKCoordinateTransformationH hTransform)
{
    VALIDATE_POINTER1(hTransform, "ZTCGetInverse", nullptr);
    return ZTCCall("ZTCGetInverse",
                   static_cast<ZEKCoordinateTransformationH>(nullptr),
                   [&]()
                   {
                       return ZEKCoordinateTransformation::ToHandle(
                           CT(hTransform)->GetInverse());
                   });
}
