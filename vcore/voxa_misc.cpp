/*
 * voxa_misc.cpp: pixel data types (sizes, properties, unions, lossy
 * conversions, fitting values) and the names of data types, colour and
 * palette interpretations, asynchronous read states and raster I/O
 * resampling methods.
 *
 * Pure functions of their arguments: safe from any thread.
 */
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

struct DataTypeProperties
{
    const char *pszName;
    int nBytes;
    int nElementBits;
    bool bInteger;
    bool bFloating;
    bool bComplex;
    bool bSigned;
};

/* Indexed by VOXADataType. */
constexpr DataTypeProperties asDataTypes[VDT_TypeCount] = {
    {"Unknown", 0, 0, false, false, false, true},
    {"Byte", 1, 8, true, false, false, false},
    {"UInt16", 2, 16, true, false, false, false},
    {"Int16", 2, 16, true, false, false, true},
    {"UInt32", 4, 32, true, false, false, false},
    {"Int32", 4, 32, true, false, false, true},
    {"Float32", 4, 32, false, true, false, true},
    {"Float64", 8, 64, false, true, false, true},
    {"CInt16", 4, 16, true, false, true, true},
    {"CInt32", 8, 32, true, false, true, true},
    {"CFloat32", 8, 32, false, true, true, true},
    {"CFloat64", 16, 64, false, true, true, true},
    {"UInt64", 8, 64, true, false, false, false},
    {"Int64", 8, 64, true, false, false, true},
};

const DataTypeProperties *DataTypeInfo(VOXADataType eDT)
{
    const int n = static_cast<int>(eDT);
    if (n < 0 || n >= VDT_TypeCount)
        return nullptr;
    return &asDataTypes[n];
}

int ElementBits(VOXADataType eDT)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDT);
    return psInfo != nullptr ? psInfo->nElementBits : 0;
}

/* True when the value is one a 32-bit float holds exactly. */
bool IsExactFloat32(double dfValue)
{
    if (std::isnan(dfValue))
        return false;
    if (std::isinf(dfValue))
        return true;
    if (std::fabs(dfValue) > FLT_MAX)
        return false;
    return static_cast<double>(static_cast<float>(dfValue)) == dfValue;
}

/* Clamps to [dfMin, dfMax] and rounds what is not whole; the limits are
 * the doubles nearest the type's limits. */
double ClampAndRound(double dfValue, double dfMin, double dfMax,
                     bool &bClamped, bool &bRounded)
{
    if (std::isnan(dfValue))
    {
        bRounded = true;
        return 0.0;
    }
    if (dfValue < dfMin)
    {
        bClamped = true;
        return dfMin;
    }
    if (dfValue > dfMax)
    {
        bClamped = true;
        return dfMax;
    }
    if (std::floor(dfValue) != dfValue)
    {
        bRounded = true;
        return std::floor(dfValue + 0.5);
    }
    return dfValue;
}

const char *const apszColorInterpNames[] = {
    "Undefined", "Gray",      "Palette",    "Red",     "Green",   "Blue",
    "Alpha",     "Hue",       "Saturation", "Lightness", "Cyan",  "Magenta",
    "Yellow",    "Black",     "YCbCr_Y",    "YCbCr_Cb", "YCbCr_Cr"};

const char *const apszAsyncStatusNames[] = {"PENDING", "UPDATE", "ERROR",
                                            "COMPLETE"};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Sizes and properties                                                */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXAGetDataTypeSizeBytes(VOXADataType eDataType)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo != nullptr ? psInfo->nBytes : 0;
}

int QOX_STDCALL VOXAGetDataTypeSizeBits(VOXADataType eDataType)
{
    return VOXAGetDataTypeSizeBytes(eDataType) * 8;
}

int QOX_STDCALL VOXAGetDataTypeSize(VOXADataType eDataType)
{
    return VOXAGetDataTypeSizeBytes(eDataType) * 8;
}

int QOX_STDCALL VOXADataTypeIsComplex(VOXADataType eDataType)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo != nullptr && psInfo->bComplex;
}

int QOX_STDCALL VOXADataTypeIsFloating(VOXADataType eDataType)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo != nullptr && psInfo->bFloating;
}

int QOX_STDCALL VOXADataTypeIsInteger(VOXADataType eDataType)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo != nullptr && psInfo->bInteger;
}

int QOX_STDCALL VOXADataTypeIsSigned(VOXADataType eDataType)
{
    // Codes outside the enumeration count as signed too.
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo == nullptr || psInfo->bSigned;
}

VOXADataType QOX_STDCALL VOXAGetNonComplexDataType(VOXADataType eDataType)
{
    switch (eDataType)
    {
        case VDT_CInt16:
            return VDT_Int16;
        case VDT_CInt32:
            return VDT_Int32;
        case VDT_CFloat32:
            return VDT_Float32;
        case VDT_CFloat64:
            return VDT_Float64;
        default:
            return eDataType;
    }
}

/* ------------------------------------------------------------------------ */
/*      Names of data types                                                 */
/* ------------------------------------------------------------------------ */

const char *QOX_STDCALL VOXAGetDataTypeName(VOXADataType eDataType)
{
    const DataTypeProperties *psInfo = DataTypeInfo(eDataType);
    return psInfo != nullptr ? psInfo->pszName : nullptr;
}

VOXADataType QOX_STDCALL VOXAGetDataTypeByName(const char *pszName)
{
    VALIDATE_POINTER1(pszName, "VOXAGetDataTypeByName", VDT_Unknown);
    for (int i = 1; i < VDT_TypeCount; ++i)
    {
        if (EQUAL(asDataTypes[i].pszName, pszName))
            return static_cast<VOXADataType>(i);
    }
    return VDT_Unknown;
}

/* ------------------------------------------------------------------------ */
/*      Smallest types                                                      */
/* ------------------------------------------------------------------------ */

VOXADataType QOX_STDCALL VOXAFindDataType(int nBits, int bSigned,
                                          int bFloating, int bComplex)
{
    if (bSigned && nBits < 16)
        nBits = 16;
    // There is no unsigned complex type.
    if (bComplex)
    {
        const int nMinBits = bSigned ? 16 : 32;
        if (nBits < nMinBits)
            nBits = nMinBits;
    }
    if (bFloating && nBits < 32)
        nBits = 32;

    if (nBits <= 8)
        return VDT_Byte;
    if (nBits <= 16)
    {
        if (bComplex)
            return VDT_CInt16;
        return bSigned ? VDT_Int16 : VDT_UInt16;
    }
    if (nBits <= 32)
    {
        if (bFloating)
            return bComplex ? VDT_CFloat32 : VDT_Float32;
        if (bComplex)
            return VDT_CInt32;
        return bSigned ? VDT_Int32 : VDT_UInt32;
    }
    if (nBits == 64 && !bFloating && !bComplex)
        return bSigned ? VDT_Int64 : VDT_UInt64;
    return bComplex ? VDT_CFloat64 : VDT_Float64;
}

VOXADataType QOX_STDCALL VOXAFindDataTypeForValue(double dValue, int bComplex)
{
    const bool bFloating =
        std::isnan(dValue) || dValue != std::round(dValue);
    const bool bSigned = bFloating || dValue < 0;

    int nBits = 64;
    if (!bFloating)
    {
        if (dValue >= 0 && dValue <= 255)
            nBits = 8;
        else if ((dValue >= -32768 && dValue <= 32767) ||
                 (dValue >= 0 && dValue <= 65535))
            nBits = 16;
        else if ((dValue >= -2147483648.0 && dValue <= 2147483647.0) ||
                 (dValue >= 0 && dValue <= 4294967295.0))
            nBits = 32;
    }
    else if (IsExactFloat32(dValue))
    {
        nBits = 32;
    }
    return VOXAFindDataType(nBits, bSigned, bFloating, bComplex);
}

VOXADataType QOX_STDCALL VOXADataTypeUnion(VOXADataType eType1,
                                           VOXADataType eType2)
{
    const int nBits1 = ElementBits(eType1);
    const int nBits2 = ElementBits(eType2);
    if (nBits1 == 0 || nBits2 == 0)
        return VDT_Unknown;

    const bool bSigned1 = VOXADataTypeIsSigned(eType1) != 0;
    const bool bSigned2 = VOXADataTypeIsSigned(eType2) != 0;
    const bool bFloating1 = VOXADataTypeIsFloating(eType1) != 0;
    const bool bFloating2 = VOXADataTypeIsFloating(eType2) != 0;
    const bool bComplex =
        VOXADataTypeIsComplex(eType1) || VOXADataTypeIsComplex(eType2);

    int nBits;
    if (bFloating1 == bFloating2)
    {
        if (bSigned1 == bSigned2)
            nBits = std::max(nBits1, nBits2);
        else if (bSigned1)
            nBits = std::max(nBits1, 2 * nBits2);
        else
            nBits = std::max(2 * nBits1, nBits2);
    }
    else if (bFloating1)
    {
        nBits = std::max(nBits1, 2 * nBits2);
    }
    else
    {
        nBits = std::max(2 * nBits1, nBits2);
    }

    return VOXAFindDataType(nBits, bSigned1 || bSigned2,
                            bFloating1 || bFloating2, bComplex);
}

VOXADataType QOX_STDCALL VOXADataTypeUnionWithValue(VOXADataType eDT,
                                                    double dValue,
                                                    int bComplex)
{
    if (eDT == VDT_Float32 && !bComplex && IsExactFloat32(dValue))
        return VDT_Float32;
    return VOXADataTypeUnion(eDT, VOXAFindDataTypeForValue(dValue, bComplex));
}

int QOX_STDCALL VOXADataTypeIsConversionLossy(VOXADataType eTypeFrom,
                                              VOXADataType eTypeTo)
{
    if (VOXADataTypeIsComplex(eTypeFrom) && !VOXADataTypeIsComplex(eTypeTo))
        return TRUE;

    eTypeFrom = VOXAGetNonComplexDataType(eTypeFrom);
    eTypeTo = VOXAGetNonComplexDataType(eTypeTo);

    if (VOXADataTypeIsInteger(eTypeTo))
    {
        if (VOXADataTypeIsFloating(eTypeFrom))
            return TRUE;
        const bool bSignedFrom = VOXADataTypeIsSigned(eTypeFrom) != 0;
        const bool bSignedTo = VOXADataTypeIsSigned(eTypeTo) != 0;
        if (bSignedFrom && !bSignedTo)
            return TRUE;
        const int nSizeFrom = VOXAGetDataTypeSizeBytes(eTypeFrom);
        const int nSizeTo = VOXAGetDataTypeSizeBytes(eTypeTo);
        if (nSizeFrom > nSizeTo)
            return TRUE;
        if (nSizeFrom == nSizeTo && !bSignedFrom && bSignedTo)
            return TRUE;
        return FALSE;
    }

    if (eTypeTo == VDT_Float32)
    {
        return eTypeFrom == VDT_UInt32 || eTypeFrom == VDT_Int32 ||
               eTypeFrom == VDT_Float64 || eTypeFrom == VDT_UInt64 ||
               eTypeFrom == VDT_Int64;
    }

    if (eTypeTo == VDT_Float64)
        return eTypeFrom == VDT_UInt64 || eTypeFrom == VDT_Int64;

    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Fitting a value to a type                                           */
/* ------------------------------------------------------------------------ */

double QOX_STDCALL VOXAAdjustValueToDataType(VOXADataType eDT, double dfValue,
                                             int *pbClamped, int *pbRounded)
{
    bool bClamped = false;
    bool bRounded = false;
    switch (eDT)
    {
        case VDT_Byte:
            dfValue = ClampAndRound(dfValue, 0.0, 255.0, bClamped, bRounded);
            break;
        case VDT_UInt16:
            dfValue = ClampAndRound(dfValue, 0.0, 65535.0, bClamped, bRounded);
            break;
        case VDT_Int16:
            dfValue =
                ClampAndRound(dfValue, -32768.0, 32767.0, bClamped, bRounded);
            break;
        case VDT_UInt32:
            dfValue = ClampAndRound(dfValue, 0.0, 4294967295.0, bClamped,
                                    bRounded);
            break;
        case VDT_Int32:
            dfValue = ClampAndRound(dfValue, -2147483648.0, 2147483647.0,
                                    bClamped, bRounded);
            break;
        case VDT_UInt64:
            dfValue = ClampAndRound(dfValue, 0.0, 18446744073709551616.0,
                                    bClamped, bRounded);
            break;
        case VDT_Int64:
            dfValue = ClampAndRound(dfValue, -9223372036854775808.0,
                                    9223372036854775808.0, bClamped,
                                    bRounded);
            break;
        case VDT_Float32:
        {
            if (!std::isfinite(dfValue))
                break;
            if (dfValue < -static_cast<double>(FLT_MAX))
            {
                bClamped = true;
                dfValue = -static_cast<double>(FLT_MAX);
            }
            else if (dfValue > static_cast<double>(FLT_MAX))
            {
                bClamped = true;
                dfValue = static_cast<double>(FLT_MAX);
            }
            else
            {
                dfValue = static_cast<double>(static_cast<float>(dfValue));
            }
            break;
        }
        default:
            break;
    }
    if (pbClamped != nullptr)
        *pbClamped = bClamped;
    if (pbRounded != nullptr)
        *pbRounded = bRounded;
    return dfValue;
}

/* ------------------------------------------------------------------------ */
/*      Interpretation and state names                                      */
/* ------------------------------------------------------------------------ */

const char *QOX_STDCALL VOXAGetColorInterpretationName(VOXAColorInterp eInterp)
{
    const int n = static_cast<int>(eInterp);
    if (n < 0 || n > VCI_Max)
        return "Unknown";
    return apszColorInterpNames[n];
}

VOXAColorInterp QOX_STDCALL VOXAGetColorInterpretationByName(const char *pszName)
{
    VALIDATE_POINTER1(pszName, "VOXAGetColorInterpretationByName",
                      VCI_Undefined);
    for (int i = 0; i <= VCI_Max; ++i)
    {
        if (EQUAL(apszColorInterpNames[i], pszName))
            return static_cast<VOXAColorInterp>(i);
    }
    return VCI_Undefined;
}

const char *QOX_STDCALL
VOXAGetPaletteInterpretationName(VOXAPaletteInterp eInterp)
{
    switch (eInterp)
    {
        case VPI_Gray:
            return "Gray";
        case VPI_RGB:
            return "RGB";
        case VPI_CMYK:
            return "CMYK";
        case VPI_HLS:
            return "HLS";
        default:
            return "Unknown";
    }
}

const char *QOX_STDCALL
VOXAGetAsyncStatusTypeName(VOXAAsyncStatusType eAsyncStatusType)
{
    const int n = static_cast<int>(eAsyncStatusType);
    if (n < 0 || n >= VARIO_TypeCount)
        return nullptr;
    return apszAsyncStatusNames[n];
}

VOXAAsyncStatusType QOX_STDCALL VOXAGetAsyncStatusTypeByName(const char *pszName)
{
    VALIDATE_POINTER1(pszName, "VOXAGetAsyncStatusTypeByName", VARIO_ERROR);
    for (int i = 0; i < VARIO_TypeCount; ++i)
    {
        if (EQUAL(apszAsyncStatusNames[i], pszName))
            return static_cast<VOXAAsyncStatusType>(i);
    }
    return VARIO_ERROR;
}

/* ------------------------------------------------------------------------ */
/*      Raster I/O resampling names                                         */
/* ------------------------------------------------------------------------ */

VOXARIOResampleAlg VOXAParseIOResampling(const char *pszResampling)
{
    if (pszResampling == nullptr)
        return VRIO_NearestNeighbour;
    if (STARTS_WITH_CI(pszResampling, "NEAR"))
        return VRIO_NearestNeighbour;
    if (EQUAL(pszResampling, "BILINEAR"))
        return VRIO_Bilinear;
    if (EQUAL(pszResampling, "CUBIC"))
        return VRIO_Cubic;
    if (EQUAL(pszResampling, "CUBICSPLINE"))
        return VRIO_CubicSpline;
    if (EQUAL(pszResampling, "LANCZOS"))
        return VRIO_Lanczos;
    if (EQUAL(pszResampling, "AVERAGE"))
        return VRIO_Average;
    if (EQUAL(pszResampling, "RMS"))
        return VRIO_RMS;
    if (EQUAL(pszResampling, "MODE"))
        return VRIO_Mode;
    if (EQUAL(pszResampling, "GAUSS"))
        return VRIO_Gauss;
    QOXError(QE_Warning, QOXE_Unsupported,
             "VOXA_RASTERIO_RESAMPLING = %s not supported", pszResampling);
    return VRIO_NearestNeighbour;
}

const char *VOXAIOResamplingName(VOXARIOResampleAlg eResampling)
{
    switch (eResampling)
    {
        case VRIO_NearestNeighbour:
            return "NearestNeighbour";
        case VRIO_Bilinear:
            return "Bilinear";
        case VRIO_Cubic:
            return "Cubic";
        case VRIO_CubicSpline:
            return "CubicSpline";
        case VRIO_Lanczos:
            return "Lanczos";
        case VRIO_Average:
            return "Average";
        case VRIO_Mode:
            return "Mode";
        case VRIO_Gauss:
            return "Gauss";
        case VRIO_RMS:
            return "RMS";
        default:
            return "Unknown";
    }
}

void VOXAApplyDefaultIOResampling(VOXARasterIOExtraArg *psExtraArg,
                                  int nXSize, int nYSize, int nBufXSize,
                                  int nBufYSize)
{
    if (psExtraArg == nullptr)
        return;
    if (nBufXSize == nXSize && nBufYSize == nYSize)
        return;
    if (psExtraArg->eResampling != VRIO_NearestNeighbour)
        return;
    const char *pszResampling =
        QOXGetConfigOption("VOXA_RASTERIO_RESAMPLING", nullptr);
    if (pszResampling != nullptr)
        psExtraArg->eResampling = VOXAParseIOResampling(pszResampling);
}
