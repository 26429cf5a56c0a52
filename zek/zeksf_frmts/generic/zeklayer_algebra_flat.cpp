/*
 * zeklayer_algebra_flat.cpp: the flat forms of the layer overlays. Each
 * checks its three layer handles in argument order, forwards to the
 * operation of the input layer and keeps C++ exceptions inside.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"

#include <exception>
#include <new>

namespace
{

typedef ZEKErrorCode (ZEKLayer::*ZEKAlgebraMember)(ZEKLayer *, ZEKLayer *,
                                                   char **,
                                                   VOXAProgressCallback,
                                                   void *);

ZEKErrorCode ZEKAlgebraFlatCall(const char *pszFunc, ZEKAlgebraMember pfnOp,
                                ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                ZEKLayerH pLayerResult, char **papszOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg)
{
    VALIDATE_POINTER1(pLayerInput, pszFunc, ZEKERR_INVALID_HANDLE);
    VALIDATE_POINTER1(pLayerMethod, pszFunc, ZEKERR_INVALID_HANDLE);
    VALIDATE_POINTER1(pLayerResult, pszFunc, ZEKERR_INVALID_HANDLE);
    try
    {
        return (ZEKLayer::FromHandle(pLayerInput)->*pfnOp)(
            ZEKLayer::FromHandle(pLayerMethod),
            ZEKLayer::FromHandle(pLayerResult), papszOptions, pfnProgress,
            pProgressArg);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in %s", pszFunc);
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s", pszFunc, e.what());
    }
    return ZEKERR_FAILURE;
}

}  // namespace

ZEKErrorCode ZEK_L_Intersection(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                ZEKLayerH pLayerResult, char **papszOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Intersection", &ZEKLayer::Intersection,
                              pLayerInput, pLayerMethod, pLayerResult,
                              papszOptions, pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_Union(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                         ZEKLayerH pLayerResult, char **papszOptions,
                         VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Union", &ZEKLayer::Union, pLayerInput,
                              pLayerMethod, pLayerResult, papszOptions,
                              pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_SymDifference(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                 ZEKLayerH pLayerResult, char **papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_SymDifference", &ZEKLayer::SymDifference,
                              pLayerInput, pLayerMethod, pLayerResult,
                              papszOptions, pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_Identity(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                            ZEKLayerH pLayerResult, char **papszOptions,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Identity", &ZEKLayer::Identity,
                              pLayerInput, pLayerMethod, pLayerResult,
                              papszOptions, pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_Update(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                          ZEKLayerH pLayerResult, char **papszOptions,
                          VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Update", &ZEKLayer::Update, pLayerInput,
                              pLayerMethod, pLayerResult, papszOptions,
                              pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_Clip(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                        ZEKLayerH pLayerResult, char **papszOptions,
                        VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Clip", &ZEKLayer::Clip, pLayerInput,
                              pLayerMethod, pLayerResult, papszOptions,
                              pfnProgress, pProgressArg);
}

ZEKErrorCode ZEK_L_Erase(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                         ZEKLayerH pLayerResult, char **papszOptions,
                         VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    return ZEKAlgebraFlatCall("ZEK_L_Erase", &ZEKLayer::Erase, pLayerInput,
                              pLayerMethod, pLayerResult, papszOptions,
                              pfnProgress, pProgressArg);
}
