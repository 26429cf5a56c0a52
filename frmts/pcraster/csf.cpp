/*
 * csf.cpp: the PCRaster map library: header I/O in either byte order, cell
 * I/O with in-place conversion between the file's and the caller's cell
 * representation, minimum/maximum tracking and the registry of open maps.
 */
#include "csf.h"

#include "qox_conv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

int gnCsfErrorNo = NOERROR;
std::vector<CsfMap *> *gpapsMapList = nullptr;

const char *const apszErrorTexts[] = {
    "No error",
    "File could not be opened or does not exist",
    "File is not a PCRaster file",
    "Wrong C.S.F.-version",
    "Wrong byte order",
    "Not enough memory",
    "Illegal cell representation constant",
    "Access denied",
    "Row number to big",
    "Column number to big",
    "Map is not a raster file",
    "Illegal conversion",
    "No space on device to write",
    "A write error occurred",
    "Illegal handle",
    "A read error occurred",
    "Illegal access mode constant",
    "Attribute not found",
    "Attribute already in file",
    "Cell size <= 0",
    "Conflict between cell representation and value scale",
    "Illegal value scale",
    "XXXXXXXXXXXXXXXXXXXX",
    "Angle < -0.5 pi or > 0.5 pi",
    "Can't read as a boolean map",
    "Can't write as a boolean map",
    "Can't write as a ldd map",
    "Can't use as a ldd map",
    "Can't write to version 1 cell representation",
    "Usetype is not version 2 cell representation, VS_LDD or VS_BOOLEAN"};

const char CSF_SIG[] = "RUU CROSS SYSTEM MAP FORMAT";
constexpr size_t CSF_SIG_LEN = 27;
constexpr long ADDR_DATA = 256;
constexpr uint32_t ORD_OK = 1;
constexpr uint32_t ORD_SWAB = 0x01000000;

void SetError(int n)
{
    gnCsfErrorNo = n;
}

/* ------------------------------------------------------------------------ */
/*      Registry                                                            */
/* ------------------------------------------------------------------------ */

void CloseAllAtExit()
{
    if (gpapsMapList == nullptr)
        return;
    for (CsfMap *psMap : *gpapsMapList)
    {
        if (psMap == nullptr)
            continue;
        const std::string osName =
            psMap->pszFileName ? psMap->pszFileName : "";
        if (CsfClose(psMap) != 0)
            fprintf(stderr, "CSF_INTERNAL_ERROR: unable to close %s at exit\n",
                    osName.c_str());
    }
    delete gpapsMapList;
    gpapsMapList = nullptr;
}

void InitRegistry()
{
    if (gpapsMapList != nullptr)
        return;
    gpapsMapList = new std::vector<CsfMap *>(4, nullptr);
    if (atexit(CloseAllAtExit) != 0)
    {
        fprintf(stderr, "CSF_INTERNAL_ERROR: Impossible to close CSF-files "
                        "automatically at exit\n");
        exit(1);
    }
}

void RegisterMap(CsfMap *psMap)
{
    auto &aps = *gpapsMapList;
    for (size_t i = 0; i < aps.size(); i++)
    {
        if (aps[i] == nullptr)
        {
            aps[i] = psMap;
            psMap->nMapListId = static_cast<int>(i);
            return;
        }
    }
    const size_t nOld = aps.size();
    aps.resize(2 * nOld + 1, nullptr);
    aps[nOld] = psMap;
    psMap->nMapListId = static_cast<int>(nOld);
}

bool IsRegistered(const CsfMap *psMap)
{
    return psMap != nullptr && gpapsMapList != nullptr &&
           psMap->nMapListId >= 0 &&
           static_cast<size_t>(psMap->nMapListId) < gpapsMapList->size() &&
           (*gpapsMapList)[psMap->nMapListId] == psMap;
}

bool CheckHandle(const CsfMap *psMap)
{
    if (!IsRegistered(psMap))
    {
        SetError(ILLHANDLE);
        return false;
    }
    return true;
}

bool Writable(const CsfMap *psMap)
{
    return psMap->nMode == M_WRITE || psMap->nMode == M_READ_WRITE;
}

bool CheckWritable(const CsfMap *psMap)
{
    if (!CheckHandle(psMap))
        return false;
    if (!Writable(psMap))
    {
        SetError(NOACCESS);
        return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Byte order                                                          */
/* ------------------------------------------------------------------------ */

void SwapElements(void *pBuf, size_t nSize, size_t nItems)
{
    auto *paby = static_cast<uint8_t *>(pBuf);
    if (nSize == 1)
        return;
    for (size_t i = 0; i < nItems; i++)
    {
        uint8_t *p = paby + i * nSize;
        for (size_t j = 0; j < nSize / 2; j++)
        {
            const uint8_t t = p[j];
            p[j] = p[nSize - 1 - j];
            p[nSize - 1 - j] = t;
        }
    }
}

size_t PlainRead(void *pBuf, size_t nSize, size_t nItems, FILE *fp)
{
    return VUQFRead(pBuf, nSize, nItems, fp);
}

size_t PlainWrite(void *pBuf, size_t nSize, size_t nItems, FILE *fp)
{
    return VUQFWrite(pBuf, nSize, nItems, fp);
}

size_t SwapRead(void *pBuf, size_t nSize, size_t nItems, FILE *fp)
{
    const size_t n = VUQFRead(pBuf, nSize, nItems, fp);
    SwapElements(pBuf, nSize, n);
    return n;
}

size_t SwapWrite(void *pBuf, size_t nSize, size_t nItems, FILE *fp)
{
    SwapElements(pBuf, nSize, nItems);
    return VUQFWrite(pBuf, nSize, nItems, fp);
}

/* ------------------------------------------------------------------------ */
/*      Missing values and conversions                                      */
/* ------------------------------------------------------------------------ */

template <typename T> struct Repr;
template <> struct Repr<uint8_t>
{
    static bool IsMV(uint8_t v) { return v == 255; }
    static uint8_t MV() { return 255; }
};
template <> struct Repr<int8_t>
{
    static bool IsMV(int8_t v) { return v == -128; }
    static int8_t MV() { return -128; }
};
template <> struct Repr<uint16_t>
{
    static bool IsMV(uint16_t v) { return v == 65535; }
    static uint16_t MV() { return 65535; }
};
template <> struct Repr<int16_t>
{
    static bool IsMV(int16_t v) { return v == -32768; }
    static int16_t MV() { return -32768; }
};
template <> struct Repr<uint32_t>
{
    static bool IsMV(uint32_t v) { return v == 0xFFFFFFFFU; }
    static uint32_t MV() { return 0xFFFFFFFFU; }
};
template <> struct Repr<int32_t>
{
    static bool IsMV(int32_t v) { return v == std::numeric_limits<int32_t>::min(); }
    static int32_t MV() { return std::numeric_limits<int32_t>::min(); }
};
template <> struct Repr<float>
{
    static bool IsMV(float v)
    {
        uint32_t n;
        memcpy(&n, &v, 4);
        return n == 0xFFFFFFFFU;
    }
    static float MV()
    {
        const uint32_t n = 0xFFFFFFFFU;
        float f;
        memcpy(&f, &n, 4);
        return f;
    }
};
template <> struct Repr<double>
{
    static bool IsMV(double v)
    {
        uint64_t n;
        memcpy(&n, &v, 8);
        return (n >> 32) == 0xFFFFFFFFU;
    }
    static double MV()
    {
        const uint64_t n = ~static_cast<uint64_t>(0);
        double f;
        memcpy(&f, &n, 8);
        return f;
    }
};

enum ConvKind
{
    CK_VALUE,
    CK_LOWBYTE,
    CK_TRUNC,
    CK_BOOL,
    CK_LDD
};

template <typename F, typename T, int K> T ConvOne(F v)
{
    if (K == CK_BOOL)
    {
        return static_cast<T>(v != 0 ? 1 : 0);
    }
    else if (K == CK_LDD)
    {
        const long long n = std::llabs(static_cast<long long>(v)) % 10;
        return n == 0 ? Repr<T>::MV() : static_cast<T>(n);
    }
    else if (K == CK_LOWBYTE)
    {
        if (std::is_floating_point<F>::value)
        {
            const double d = std::trunc(static_cast<double>(v));
            if (!(d > -9.2e18 && d < 9.2e18))
                return Repr<T>::MV();
            return static_cast<T>(static_cast<uint8_t>(static_cast<long long>(d) & 0xff));
        }
        return static_cast<T>(static_cast<uint8_t>(static_cast<long long>(v) & 0xff));
    }
    else if (K == CK_TRUNC)
    {
        const double d = std::trunc(static_cast<double>(v));
        if (!(d > std::numeric_limits<int32_t>::min() &&
              d <= std::numeric_limits<int32_t>::max()))
            return Repr<T>::MV();
        return static_cast<T>(static_cast<int32_t>(d));
    }
    return static_cast<T>(v);
}

template <typename F, typename T, int K> void Conv(size_t n, void *pBuf)
{
    auto *paby = static_cast<uint8_t *>(pBuf);
    auto One = [&](size_t i)
    {
        F v;
        memcpy(&v, paby + i * sizeof(F), sizeof(F));
        T r = Repr<F>::IsMV(v) ? Repr<T>::MV() : ConvOne<F, T, K>(v);
        memcpy(paby + i * sizeof(T), &r, sizeof(T));
    };
    if (sizeof(T) > sizeof(F))
    {
        for (size_t i = n; i > 0; i--)
            One(i - 1);
    }
    else
    {
        for (size_t i = 0; i < n; i++)
            One(i);
    }
}

/* The low byte of every UINT2 cell, missing value included. */
void UINT2toUINT1(size_t n, void *pBuf)
{
    auto *paby = static_cast<uint8_t *>(pBuf);
    for (size_t i = 0; i < n; i++)
    {
        uint16_t v;
        memcpy(&v, paby + 2 * i, 2);
        paby[i] = static_cast<uint8_t>(v & 0xff);
    }
}

template <typename F> CSF_CONV_FUNC ValueTo(uint16_t nTo)
{
    switch (nTo)
    {
        case CR_INT4: return Conv<F, int32_t, CK_VALUE>;
        case CR_REAL4: return Conv<F, float, CK_VALUE>;
        case CR_REAL8: return Conv<F, double, CK_VALUE>;
        default: return nullptr;
    }
}

/* The conversion table; null when there is no routine. *pbSame is set
 * for identical representations. */
CSF_CONV_FUNC ConvFunc(uint16_t nFrom, uint16_t nTo, bool *pbSame)
{
    *pbSame = nFrom == nTo;
    if (*pbSame)
        return nullptr;
    switch (nFrom)
    {
        case CR_INT1:
            return ValueTo<int8_t>(nTo);
        case CR_INT2:
            if (nTo == CR_UINT1)
                return Conv<int16_t, uint8_t, CK_LOWBYTE>;
            return ValueTo<int16_t>(nTo);
        case CR_INT4:
            if (nTo == CR_UINT1)
                return Conv<int32_t, uint8_t, CK_LOWBYTE>;
            return ValueTo<int32_t>(nTo);
        case CR_UINT1:
            if (nTo == CR_UINT2)
                return Conv<uint8_t, uint16_t, CK_VALUE>;
            return ValueTo<uint8_t>(nTo);
        case CR_UINT2:
            if (nTo == CR_UINT1)
                return UINT2toUINT1;
            if (nTo == CR_UINT4)
                return Conv<uint16_t, uint32_t, CK_VALUE>;
            return ValueTo<uint16_t>(nTo);
        case CR_UINT4:
            if (nTo == CR_REAL4)
                return Conv<uint32_t, float, CK_VALUE>;
            if (nTo == CR_REAL8)
                return Conv<uint32_t, double, CK_VALUE>;
            return nullptr;
        case CR_REAL4:
            if (nTo == CR_INT4)
                return Conv<float, int32_t, CK_TRUNC>;
            if (nTo == CR_UINT1)
                return Conv<float, uint8_t, CK_LOWBYTE>;
            if (nTo == CR_REAL8)
                return Conv<float, double, CK_VALUE>;
            return nullptr;
        case CR_REAL8:
            if (nTo == CR_INT4)
                return Conv<double, int32_t, CK_TRUNC>;
            if (nTo == CR_UINT1)
                return Conv<double, uint8_t, CK_LOWBYTE>;
            if (nTo == CR_REAL4)
                return Conv<double, float, CK_VALUE>;
            return nullptr;
        default:
            return nullptr;
    }
}

CSF_CONV_FUNC BoolReadFunc(uint16_t nFrom)
{
    switch (nFrom)
    {
        case CR_INT1: return Conv<int8_t, uint8_t, CK_BOOL>;
        case CR_INT2: return Conv<int16_t, uint8_t, CK_BOOL>;
        case CR_INT4: return Conv<int32_t, uint8_t, CK_BOOL>;
        case CR_UINT1: return Conv<uint8_t, uint8_t, CK_BOOL>;
        case CR_UINT2: return Conv<uint16_t, uint8_t, CK_BOOL>;
        case CR_UINT4: return Conv<uint32_t, uint8_t, CK_BOOL>;
        case CR_REAL4: return Conv<float, uint8_t, CK_BOOL>;
        case CR_REAL8: return Conv<double, uint8_t, CK_BOOL>;
        default: return nullptr;
    }
}

bool IsVersion2CR(uint16_t nCR)
{
    return nCR == CR_UINT1 || nCR == CR_INT4 || nCR == CR_REAL4 ||
           nCR == CR_REAL8;
}

bool IsValidCR(uint16_t nCR)
{
    switch (nCR)
    {
        case CR_UINT1: case CR_INT1: case CR_UINT2: case CR_INT2:
        case CR_UINT4: case CR_INT4: case CR_REAL4: case CR_REAL8:
        case CR_UNDEFINED:
            return true;
        default:
            return false;
    }
}

bool IsValidVS(uint16_t nVS)
{
    switch (nVS)
    {
        case VS_NOTDETERMINED: case VS_CLASSIFIED: case VS_CONTINUOUS:
        case VS_BOOLEAN: case VS_NOMINAL: case VS_ORDINAL: case VS_SCALAR:
        case VS_DIRECTION: case VS_LDD: case VS_UNDEFINED:
            return true;
        default:
            return false;
    }
}

void FreeMap(CsfMap *psMap)
{
    if (psMap->pszFileName)
        memset(psMap->pszFileName, 0, strlen(psMap->pszFileName));
    free(psMap->pszFileName);
    delete psMap;
}

void SwapMinMax(CsfMap *psMap)
{
    const size_t nSize = CsfCellSize(psMap->nCellRepr);
    SwapElements(psMap->abyMinVal, nSize, 1);
    SwapElements(psMap->abyMaxVal, nSize, 1);
}

template <typename T>
void UpdateMinMaxT(CsfMap *psMap, const void *pBuf, size_t n)
{
    T tMin, tMax;
    memcpy(&tMin, psMap->abyMinVal, sizeof(T));
    memcpy(&tMax, psMap->abyMaxVal, sizeof(T));
    const auto *paby = static_cast<const uint8_t *>(pBuf);
    size_t i = 0;
    while (Repr<T>::IsMV(tMin) && i < n)
    {
        memcpy(&tMin, paby + i * sizeof(T), sizeof(T));
        tMax = tMin;
        i++;
    }
    for (; i < n; i++)
    {
        T v;
        memcpy(&v, paby + i * sizeof(T), sizeof(T));
        if (Repr<T>::IsMV(v))
            continue;
        if (v < tMin)
            tMin = v;
        if (v > tMax)
            tMax = v;
    }
    memcpy(psMap->abyMinVal, &tMin, sizeof(T));
    memcpy(psMap->abyMaxVal, &tMax, sizeof(T));
}

void UpdateMinMax(CsfMap *psMap, const void *pBuf, size_t n)
{
    switch (psMap->nCellRepr)
    {
        case CR_UINT1: UpdateMinMaxT<uint8_t>(psMap, pBuf, n); break;
        case CR_INT1: UpdateMinMaxT<int8_t>(psMap, pBuf, n); break;
        case CR_UINT2: UpdateMinMaxT<uint16_t>(psMap, pBuf, n); break;
        case CR_INT2: UpdateMinMaxT<int16_t>(psMap, pBuf, n); break;
        case CR_UINT4: UpdateMinMaxT<uint32_t>(psMap, pBuf, n); break;
        case CR_INT4: UpdateMinMaxT<int32_t>(psMap, pBuf, n); break;
        case CR_REAL4: UpdateMinMaxT<float>(psMap, pBuf, n); break;
        case CR_REAL8: UpdateMinMaxT<double>(psMap, pBuf, n); break;
        default: break;
    }
}

bool SeekCell(CsfMap *psMap, size_t nFirst)
{
    const double dfOff = ADDR_DATA + static_cast<double>(nFirst) *
                                         CsfCellSize(psMap->nCellRepr);
    if (dfOff > static_cast<double>(std::numeric_limits<long>::max()))
        return false;
    return VUQFSeek(psMap->fp, static_cast<long>(dfOff), SEEK_SET) == 0;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Errors                                                              */
/* ------------------------------------------------------------------------ */

/* Hooks for the attribute and geometry functions of csfattr.cpp. */
void CsfSetErrorNumber(int nError)
{
    SetError(nError);
}

bool CsfIsRegisteredMap(const CsfMap *psMap)
{
    return IsRegistered(psMap);
}

int CsfGetError()
{
    return gnCsfErrorNo;
}

const char *CsfErrorText()
{
    if (gnCsfErrorNo < 0 || gnCsfErrorNo > ILLEGAL_USE_TYPE)
        return "";
    return apszErrorTexts[gnCsfErrorNo];
}

void CsfResetError()
{
    gnCsfErrorNo = NOERROR;
}

void CsfPrintError(const char *pszText)
{
    fprintf(stderr, "%s : %s\n", pszText, CsfErrorText());
}

void CsfPrintErrorAndExit(const char *pszText, int nStatus)
{
    CsfPrintError(pszText);
    exit(nStatus);
}

/* ------------------------------------------------------------------------ */
/*      Opening, creating, closing                                          */
/* ------------------------------------------------------------------------ */

CsfMap *CsfOpen(const char *pszFileName, int nMode)
{
    InitRegistry();
    CsfMap *psMap = new CsfMap();
    psMap->pszFileName = strdup(pszFileName ? pszFileName : "");
    if (nMode != M_READ && nMode != M_WRITE && nMode != M_READ_WRITE)
    {
        SetError(BADACCESMODE);
        FreeMap(psMap);
        return nullptr;
    }
    psMap->fp = VUQFOpen(psMap->pszFileName, nMode == M_READ ? "rb" : "r+b");
    if (psMap->fp == nullptr)
    {
        SetError(OPENFAILED);
        FreeMap(psMap);
        return nullptr;
    }
    psMap->nMode = nMode;

    auto Fail = [psMap](int nError) -> CsfMap *
    {
        SetError(nError);
        VUQFClose(psMap->fp);
        FreeMap(psMap);
        return nullptr;
    };

    VUQFSeek(psMap->fp, 0, SEEK_END);
    if (VUQFTell(psMap->fp) < ADDR_DATA)
        return Fail(NOT_CSF);

    uint32_t nOrd = 0;
    VUQFSeek(psMap->fp, 46, SEEK_SET);
    if (VUQFRead(&nOrd, 4, 1, psMap->fp) != 1)
    {
        fprintf(stderr, "WARNING: Unable to read ORD_OK in CSF.\n");
        nOrd = 0;
    }
    if (nOrd == ORD_OK)
    {
        psMap->pfnRead = PlainRead;
        psMap->pfnWrite = PlainWrite;
    }
    else if (nOrd == ORD_SWAB)
    {
        psMap->pfnRead = SwapRead;
        psMap->pfnWrite = SwapWrite;
    }
    else
    {
        return Fail(NOT_CSF);
    }

    FILE *fp = psMap->fp;
    const CSF_READ_FUNC R = psMap->pfnRead;
    VUQFSeek(fp, 0, SEEK_SET);
    bool bOK = VUQFRead(psMap->szSignature, 1, 32, fp) == 32;
    bOK = bOK && R(&psMap->nVersion, 2, 1, fp) == 1;
    bOK = bOK && R(&psMap->nGisFileId, 4, 1, fp) == 1;
    bOK = bOK && R(&psMap->nProjection, 2, 1, fp) == 1;
    bOK = bOK && R(&psMap->nAttrTable, 4, 1, fp) == 1;
    bOK = bOK && R(&psMap->nMapType, 2, 1, fp) == 1;
    bOK = bOK && VUQFRead(&psMap->nByteOrder, 4, 1, fp) == 1;
    VUQFSeek(fp, 64, SEEK_SET);
    bOK = bOK && R(&psMap->nValueScale, 2, 1, fp) == 1;
    bOK = bOK && R(&psMap->nCellRepr, 2, 1, fp) == 1;
    if (VUQFRead(psMap->abyMinVal, 1, 8, fp) != 8)
        fprintf(stderr, "WARNING: Unable to read min val in CSF.\n");
    if (VUQFRead(psMap->abyMaxVal, 1, 8, fp) != 8)
        fprintf(stderr, "WARNING: Unable to read max val in CSF.\n");
    bOK = bOK && R(&psMap->dfXUL, 8, 1, fp) == 1;
    bOK = bOK && R(&psMap->dfYUL, 8, 1, fp) == 1;
    bOK = bOK && R(&psMap->nRows, 4, 1, fp) == 1;
    bOK = bOK && R(&psMap->nCols, 4, 1, fp) == 1;
    bOK = bOK && R(&psMap->dfCellSizeX, 8, 1, fp) == 1;
    bOK = bOK && R(&psMap->dfCellSizeY, 8, 1, fp) == 1;
    bOK = bOK && R(&psMap->dfAngle, 8, 1, fp) == 1;
    if (!bOK)
        return Fail(NOT_CSF);

    if (strncmp(psMap->szSignature, CSF_SIG, CSF_SIG_LEN) != 0)
        return Fail(NOT_CSF);
    if (psMap->nVersion == 1)
        psMap->dfAngle = 0;
    else if (psMap->nVersion != 2)
        return Fail(BAD_VERSION);
    if (!IsValidCR(psMap->nCellRepr))
        return Fail(BAD_CELLREPR);
    if (!IsValidVS(psMap->nValueScale))
        return Fail(BAD_VALUESCALE);
    if (nOrd == ORD_SWAB && psMap->nCellRepr != CR_UNDEFINED)
        SwapMinMax(psMap);

    psMap->dfAngleCos = std::cos(-psMap->dfAngle);
    psMap->dfAngleSin = std::sin(-psMap->dfAngle);
    psMap->bYDecreasing = psMap->nProjection != 0;
    psMap->nAppCR = psMap->nCellRepr;
    psMap->pfnFile2App = nullptr;
    psMap->pfnApp2File = nullptr;
    psMap->nMinMaxStatus =
        (psMap->nCellRepr != CR_UNDEFINED &&
         (CsfIsMissingOfRepr(psMap->nCellRepr, psMap->abyMinVal) ||
          CsfIsMissingOfRepr(psMap->nCellRepr, psMap->abyMaxVal)))
            ? MM_WRONGVALUE
            : MM_KEEPTRACK;
    RegisterMap(psMap);
    return psMap;
}

CsfMap *CsfCreate(const char *pszFileName, size_t nRows, size_t nCols,
                  uint16_t nCellRepr, uint16_t nValueScale,
                  uint16_t nProjection, double dfXUL, double dfYUL,
                  double dfAngle, double dfCellSize)
{
    InitRegistry();
    if (!IsVersion2CR(nCellRepr))
    {
        SetError(BAD_CELLREPR);
        return nullptr;
    }
    switch (nValueScale)
    {
        case VS_BOOLEAN:
        case VS_LDD:
            if (nCellRepr != CR_UINT1)
            {
                SetError(CONFL_CELLREPR);
                return nullptr;
            }
            break;
        case VS_NOMINAL:
        case VS_ORDINAL:
            if (nCellRepr & 0x08)
            {
                SetError(CONFL_CELLREPR);
                return nullptr;
            }
            break;
        case VS_SCALAR:
        case VS_DIRECTION:
            if (!(nCellRepr & 0x08))
            {
                SetError(CONFL_CELLREPR);
                return nullptr;
            }
            break;
        default:
            SetError(BAD_VALUESCALE);
            return nullptr;
    }
    if (!(dfCellSize > 0))
    {
        SetError(ILL_CELLSIZE);
        return nullptr;
    }
    if (!(dfAngle > -M_PI / 2 && dfAngle < M_PI / 2))
    {
        SetError(BAD_ANGLE);
        return nullptr;
    }
    if (nRows > 0xFFFFFFFFU || nCols > 0xFFFFFFFFU)
    {
        SetError(NOSPACE);
        return nullptr;
    }

    FILE *fp = VUQFOpen(pszFileName, "w+b");
    if (fp == nullptr)
    {
        SetError(OPENFAILED);
        return nullptr;
    }
    CsfMap *psMap = new CsfMap();
    psMap->pszFileName = strdup(pszFileName);
    psMap->fp = fp;
    psMap->nMode = M_READ_WRITE;
    memcpy(psMap->szSignature, CSF_SIG, CSF_SIG_LEN);
    psMap->nVersion = 2;
    psMap->nGisFileId = 0;
    psMap->nProjection = nProjection ? 1 : 0;
    psMap->nAttrTable = 0;
    psMap->nMapType = 1;
    psMap->nByteOrder = ORD_OK;
    psMap->nValueScale = nValueScale;
    psMap->nCellRepr = nCellRepr;
    CsfSetMissingOfRepr(nCellRepr, psMap->abyMinVal);
    CsfSetMissingOfRepr(nCellRepr, psMap->abyMaxVal);
    psMap->dfXUL = dfXUL;
    psMap->dfYUL = dfYUL;
    psMap->nRows = static_cast<uint32_t>(nRows);
    psMap->nCols = static_cast<uint32_t>(nCols);
    psMap->dfCellSizeX = dfCellSize;
    psMap->dfCellSizeY = dfCellSize;
    psMap->dfAngle = dfAngle;
    psMap->dfAngleCos = std::cos(-dfAngle);
    psMap->dfAngleSin = std::sin(-dfAngle);
    psMap->bYDecreasing = psMap->nProjection;

    /* Extend the file to its full size; the cells read as zeros. */
    const double dfSize = ADDR_DATA + static_cast<double>(nRows) * nCols *
                                          CsfCellSize(nCellRepr);
    const char chZero = 0;
    if (dfSize > static_cast<double>(std::numeric_limits<long>::max()) ||
        VUQFSeek(fp, static_cast<long>(dfSize) - 1, SEEK_SET) != 0 ||
        VUQFWrite(&chZero, 1, 1, fp) != 1 || VUQFFlush(fp) != 0 ||
        VUQFTell(fp) != static_cast<long>(dfSize))
    {
        VUQFClose(fp);
        FreeMap(psMap);
        SetError(NOSPACE);
        return nullptr;
    }

    psMap->nMinMaxStatus = MM_KEEPTRACK;
    psMap->pfnRead = PlainRead;
    psMap->pfnWrite = PlainWrite;
    psMap->nAppCR = nCellRepr;
    RegisterMap(psMap);
    return psMap;
}

int CsfClose(CsfMap *psMap)
{
    if (!CheckHandle(psMap))
        return 1;
    if (psMap->nMinMaxStatus == MM_WRONGVALUE)
    {
        CsfSetMissingOfRepr(psMap->nCellRepr, psMap->abyMinVal);
        CsfSetMissingOfRepr(psMap->nCellRepr, psMap->abyMaxVal);
    }
    if (Writable(psMap))
    {
        FILE *fp = psMap->fp;
        const CSF_WRITE_FUNC W = psMap->pfnWrite;
        uint8_t abyMin[8], abyMax[8];
        memcpy(abyMin, psMap->abyMinVal, 8);
        memcpy(abyMax, psMap->abyMaxVal, 8);
        if (psMap->pfnWrite == SwapWrite && psMap->nCellRepr != CR_UNDEFINED)
        {
            SwapElements(abyMin, CsfCellSize(psMap->nCellRepr), 1);
            SwapElements(abyMax, CsfCellSize(psMap->nCellRepr), 1);
        }
        /* Copies: the swapping writer reverses its buffer in place. */
        uint16_t nVersion = psMap->nVersion, nProjection = psMap->nProjection,
                 nMapType = psMap->nMapType, nVS = psMap->nValueScale,
                 nCR = psMap->nCellRepr;
        uint32_t nGisFileId = psMap->nGisFileId, nAttr = psMap->nAttrTable,
                 nRows = psMap->nRows, nCols = psMap->nCols;
        double dfXUL = psMap->dfXUL, dfYUL = psMap->dfYUL,
               dfCX = psMap->dfCellSizeX, dfCY = psMap->dfCellSizeY,
               dfAngle = psMap->dfAngle;
        const uint8_t abyZero[124] = {};
        bool bOK = VUQFSeek(fp, 0, SEEK_SET) == 0;
        bOK = bOK && VUQFWrite(psMap->szSignature, 1, 32, fp) == 32;
        bOK = bOK && W(&nVersion, 2, 1, fp) == 1;
        bOK = bOK && W(&nGisFileId, 4, 1, fp) == 1;
        bOK = bOK && W(&nProjection, 2, 1, fp) == 1;
        bOK = bOK && W(&nAttr, 4, 1, fp) == 1;
        bOK = bOK && W(&nMapType, 2, 1, fp) == 1;
        bOK = bOK && VUQFWrite(&psMap->nByteOrder, 4, 1, fp) == 1;
        bOK = bOK && VUQFWrite(abyZero, 1, 14, fp) == 14;
        bOK = bOK && VUQFSeek(fp, 64, SEEK_SET) == 0;
        bOK = bOK && W(&nVS, 2, 1, fp) == 1;
        bOK = bOK && W(&nCR, 2, 1, fp) == 1;
        bOK = bOK && VUQFWrite(abyMin, 1, 8, fp) == 8;
        bOK = bOK && VUQFWrite(abyMax, 1, 8, fp) == 8;
        bOK = bOK && W(&dfXUL, 8, 1, fp) == 1;
        bOK = bOK && W(&dfYUL, 8, 1, fp) == 1;
        bOK = bOK && W(&nRows, 4, 1, fp) == 1;
        bOK = bOK && W(&nCols, 4, 1, fp) == 1;
        bOK = bOK && W(&dfCX, 8, 1, fp) == 1;
        bOK = bOK && W(&dfCY, 8, 1, fp) == 1;
        bOK = bOK && W(&dfAngle, 8, 1, fp) == 1;
        bOK = bOK && VUQFWrite(abyZero, 1, 124, fp) == 124;
        if (!bOK)
        {
            SetError(WRITE_ERROR);
            return 1;
        }
    }
    VUQFClose(psMap->fp);
    (*gpapsMapList)[psMap->nMapListId] = nullptr;
    FreeMap(psMap);
    return 0;
}

/* ------------------------------------------------------------------------ */
/*      Cells                                                               */
/* ------------------------------------------------------------------------ */

size_t CsfReadCells(CsfMap *psMap, size_t nFirst, size_t nCount, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    if (!SeekCell(psMap, nFirst))
        return 0;
    const size_t n = psMap->pfnRead(pBuf, CsfCellSize(psMap->nCellRepr),
                                    nCount, psMap->fp);
    if (psMap->pfnFile2App)
        psMap->pfnFile2App(n, pBuf);
    return n;
}

size_t CsfReadRow(CsfMap *psMap, size_t nRow, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    return CsfReadCells(psMap, nRow * psMap->nCols, psMap->nCols, pBuf);
}

size_t CsfReadCell(CsfMap *psMap, size_t nRow, size_t nCol, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    return CsfReadCells(psMap, nRow * psMap->nCols + nCol, 1, pBuf);
}

size_t CsfWriteCells(CsfMap *psMap, size_t nFirst, size_t nCount, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    if (psMap->pfnApp2File)
        psMap->pfnApp2File(nCount, pBuf);
    if (psMap->nMinMaxStatus == MM_KEEPTRACK)
        UpdateMinMax(psMap, pBuf, nCount);
    else
        psMap->nMinMaxStatus = MM_WRONGVALUE;
    if (!SeekCell(psMap, nFirst))
        return 0;
    return psMap->pfnWrite(pBuf, CsfCellSize(psMap->nCellRepr), nCount,
                           psMap->fp);
}

size_t CsfWriteRow(CsfMap *psMap, size_t nRow, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    return CsfWriteCells(psMap, nRow * psMap->nCols, psMap->nCols, pBuf);
}

size_t CsfWriteCell(CsfMap *psMap, size_t nRow, size_t nCol, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    return CsfWriteCells(psMap, nRow * psMap->nCols + nCol, 1, pBuf);
}

int CsfWriteAllMissing(CsfMap *psMap)
{
    if (!CheckWritable(psMap))
        return 0;
    const size_t nCellSize = CsfCellSize(psMap->nCellRepr);
    std::vector<uint8_t> abyRow(nCellSize * psMap->nCols);
    for (uint32_t iRow = 0; iRow < psMap->nRows; iRow++)
    {
        CsfFillMissing(abyRow.data(), psMap->nCols, psMap->nCellRepr);
        if (!SeekCell(psMap, static_cast<size_t>(iRow) * psMap->nCols) ||
            psMap->pfnWrite(abyRow.data(), nCellSize, psMap->nCols,
                            psMap->fp) != psMap->nCols)
        {
            SetError(WRITE_ERROR);
            return 0;
        }
    }
    CsfSetMissingOfRepr(psMap->nCellRepr, psMap->abyMinVal);
    CsfSetMissingOfRepr(psMap->nCellRepr, psMap->abyMaxVal);
    return 1;
}

void *CsfAllocCells(const CsfMap *psMap, size_t nCount)
{
    const size_t nSize = std::max(CsfCellSize(psMap->nCellRepr),
                                  CsfCellSize(psMap->nAppCR));
    return malloc(nSize * (nCount ? nCount : 1));
}

int CsfUseAs(CsfMap *psMap, int nUseType)
{
    if (!CheckHandle(psMap))
        return 1;
    const uint16_t F = psMap->nCellRepr;
    const uint16_t S = psMap->nValueScale;
    switch (nUseType)
    {
        case CR_UINT1:
        case CR_INT4:
        case CR_REAL4:
        case CR_REAL8:
        {
            if (!IsVersion2CR(F) && Writable(psMap))
            {
                SetError(CANT_USE_WRITE_OLDCR);
                return 1;
            }
            bool bSame = false;
            CSF_CONV_FUNC pfnRead =
                ConvFunc(F, static_cast<uint16_t>(nUseType), &bSame);
            CSF_CONV_FUNC pfnWrite =
                ConvFunc(static_cast<uint16_t>(nUseType), F, &bSame);
            if (!bSame && (pfnRead == nullptr ||
                           (Writable(psMap) && pfnWrite == nullptr)))
            {
                SetError(BAD_CONVERSION);
                return 1;
            }
            psMap->nAppCR = static_cast<uint16_t>(nUseType);
            psMap->pfnFile2App = pfnRead;
            psMap->pfnApp2File = pfnWrite;
            return 0;
        }
        case VS_BOOLEAN:
        {
            if (S == VS_BOOLEAN)
            {
                psMap->nAppCR = CR_UINT1;
                psMap->pfnFile2App = psMap->pfnApp2File = nullptr;
                return 0;
            }
            if (S == VS_LDD || S == VS_DIRECTION)
            {
                SetError(CANT_USE_AS_BOOLEAN);
                return 1;
            }
            if (!IsVersion2CR(F) && Writable(psMap))
            {
                SetError(CANT_USE_WRITE_BOOLEAN);
                return 1;
            }
            bool bSame = false;
            psMap->nAppCR = CR_UINT1;
            psMap->pfnFile2App = BoolReadFunc(F);
            psMap->pfnApp2File = ConvFunc(CR_UINT1, F, &bSame);
            return 0;
        }
        case VS_LDD:
        {
            if (S == VS_LDD)
            {
                psMap->nAppCR = CR_UINT1;
                psMap->pfnFile2App = psMap->pfnApp2File = nullptr;
                return 0;
            }
            if (S != VS_NOTDETERMINED && S != VS_CLASSIFIED)
            {
                SetError(CANT_USE_AS_LDD);
                return 1;
            }
            if (F == CR_UINT1)
            {
                psMap->nAppCR = CR_UINT1;
                psMap->pfnFile2App = Conv<uint8_t, uint8_t, CK_LDD>;
                psMap->pfnApp2File = nullptr;
                return 0;
            }
            if (F == CR_INT2)
            {
                if (Writable(psMap))
                {
                    SetError(CANT_USE_WRITE_LDD);
                    return 1;
                }
                psMap->nAppCR = CR_UINT1;
                psMap->pfnFile2App = Conv<int16_t, uint8_t, CK_LDD>;
                psMap->pfnApp2File = nullptr;
                return 0;
            }
            SetError(CANT_USE_AS_LDD);
            return 1;
        }
        default:
            SetError(ILLEGAL_USE_TYPE);
            return 1;
    }
}

/* ------------------------------------------------------------------------ */
/*      Minimum and maximum                                                 */
/* ------------------------------------------------------------------------ */

namespace
{
int GetMinMax(const CsfMap *psMap, const uint8_t *pabyStored, void *pValue)
{
    if (!CheckHandle(psMap))
        return 0;
    uint8_t abyBuf[8];
    memcpy(abyBuf, pabyStored, 8);
    if (psMap->pfnFile2App)
        psMap->pfnFile2App(1, abyBuf);
    if (psMap->nMinMaxStatus == MM_WRONGVALUE)
        CsfSetMissingOfRepr(psMap->nAppCR, abyBuf);
    memcpy(pValue, abyBuf, CsfCellSize(psMap->nAppCR));
    return psMap->nMinMaxStatus != MM_WRONGVALUE &&
           !CsfIsMissingOfRepr(psMap->nAppCR, abyBuf);
}

void PutMinMax(CsfMap *psMap, uint8_t *pabyStored, const void *pValue)
{
    if (!CheckWritable(psMap))
        return;
    uint8_t abyBuf[8] = {};
    memcpy(abyBuf, pValue, CsfCellSize(psMap->nAppCR));
    if (psMap->pfnApp2File)
        psMap->pfnApp2File(1, abyBuf);
    memcpy(pabyStored, abyBuf, 8);
    psMap->nMinMaxStatus = MM_DONTKEEPTRACK;
}
}  // namespace

int CsfGetMinValue(const CsfMap *psMap, void *pValue)
{
    return GetMinMax(psMap, psMap ? psMap->abyMinVal : nullptr, pValue);
}

int CsfGetMaxValue(const CsfMap *psMap, void *pValue)
{
    return GetMinMax(psMap, psMap ? psMap->abyMaxVal : nullptr, pValue);
}

void CsfPutMinValue(CsfMap *psMap, const void *pValue)
{
    if (psMap)
        PutMinMax(psMap, psMap->abyMinVal, pValue);
}

void CsfPutMaxValue(CsfMap *psMap, const void *pValue)
{
    if (psMap)
        PutMinMax(psMap, psMap->abyMaxVal, pValue);
}

void CsfStopMinMaxTracking(CsfMap *psMap)
{
    if (CheckHandle(psMap))
        psMap->nMinMaxStatus = MM_DONTKEEPTRACK;
}

/* ------------------------------------------------------------------------ */
/*      Header fields                                                       */
/* ------------------------------------------------------------------------ */

size_t CsfGetNrRows(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nRows : 0; }
size_t CsfGetNrCols(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nCols : 0; }
double CsfGetXUL(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->dfXUL : 0; }
double CsfGetYUL(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->dfYUL : 0; }
double CsfGetAngle(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->dfAngle : 0; }
uint16_t CsfGetCellRepr(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nCellRepr : static_cast<uint16_t>(CR_UNDEFINED); }
uint16_t CsfGetUseCellRepr(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nAppCR : static_cast<uint16_t>(CR_UNDEFINED); }
uint16_t CsfGetValueScale(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nValueScale : static_cast<uint16_t>(VS_UNDEFINED); }
uint16_t CsfGetProjection(const CsfMap *psMap) { return CheckHandle(psMap) ? (psMap->nProjection ? 1 : 0) : 0; }
uint16_t CsfGetVersion(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nVersion : 0; }
uint32_t CsfGetGisFileId(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nGisFileId : 0; }
uint16_t CsfGetMapType(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nMapType : 0; }
const char *CsfGetFileName(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->pszFileName : nullptr; }
int CsfGetAccessMode(const CsfMap *psMap) { return CheckHandle(psMap) ? psMap->nMode : 0; }

double CsfGetCellSize(const CsfMap *psMap)
{
    if (!CheckHandle(psMap))
        return -1;
    if (psMap->dfCellSizeX != psMap->dfCellSizeY)
    {
        SetError(ILL_CELLSIZE);
        return -1;
    }
    return psMap->dfCellSizeX;
}

double CsfPutXUL(CsfMap *psMap, double dfValue)
{
    if (!CheckWritable(psMap))
        return 0;
    psMap->dfXUL = dfValue;
    return dfValue;
}

double CsfPutYUL(CsfMap *psMap, double dfValue)
{
    if (!CheckWritable(psMap))
        return 0;
    psMap->dfYUL = dfValue;
    return dfValue;
}

double CsfPutCellSize(CsfMap *psMap, double dfValue)
{
    if (!CheckWritable(psMap))
        return -1;
    if (!(dfValue > 0))
    {
        SetError(ILL_CELLSIZE);
        return -1;
    }
    psMap->dfCellSizeX = psMap->dfCellSizeY = dfValue;
    return dfValue;
}

double CsfPutAngle(CsfMap *psMap, double dfValue)
{
    if (!CheckWritable(psMap))
        return -1;
    if (!(dfValue > -M_PI / 2 && dfValue < M_PI / 2))
    {
        SetError(BAD_ANGLE);
        return -1;
    }
    psMap->dfAngle = dfValue;
    psMap->dfAngleCos = std::cos(-dfValue);
    psMap->dfAngleSin = std::sin(-dfValue);
    return dfValue;
}

uint16_t CsfPutProjection(CsfMap *psMap, uint16_t nValue)
{
    if (!CheckWritable(psMap))
        return 65535;
    psMap->nProjection = nValue ? 1 : 0;
    psMap->bYDecreasing = psMap->nProjection;
    return psMap->nProjection;
}

uint32_t CsfPutGisFileId(CsfMap *psMap, uint32_t nValue)
{
    if (!CheckWritable(psMap))
        return 0xFFFFFFFFU;
    psMap->nGisFileId = nValue;
    return nValue;
}

uint16_t CsfPutValueScale(CsfMap *psMap, uint16_t nValue)
{
    if (!CheckWritable(psMap))
        return VS_UNDEFINED;
    psMap->nValueScale = nValue;
    return nValue;
}

/* ------------------------------------------------------------------------ */
/*      Missing values                                                      */
/* ------------------------------------------------------------------------ */

int CsfIsMissingOfRepr(uint16_t nCR, const void *pValue)
{
    const auto *p = static_cast<const uint8_t *>(pValue);
    switch (nCR)
    {
        case CR_UINT1: return p[0] == 255;
        case CR_INT1: return p[0] == 0x80;
        case CR_UINT2: case CR_INT2:
        {
            uint16_t v;
            memcpy(&v, p, 2);
            return nCR == CR_UINT2 ? v == 0xFFFF : v == 0x8000;
        }
        case CR_UINT4: case CR_INT4: case CR_REAL4:
        {
            uint32_t v;
            memcpy(&v, p, 4);
            return nCR == CR_INT4 ? v == 0x80000000U : v == 0xFFFFFFFFU;
        }
        case CR_REAL8:
        {
            uint64_t v;
            memcpy(&v, p, 8);
            return (v >> 32) == 0xFFFFFFFFU;
        }
        default: return 0;
    }
}

int CsfIsMissing(const CsfMap *psMap, const void *pValue)
{
    return CsfIsMissingOfRepr(psMap->nAppCR, pValue);
}

void CsfSetMissingOfRepr(uint16_t nCR, void *pValue)
{
    CsfFillMissing(pValue, 1, nCR);
}

void CsfSetMissing(const CsfMap *psMap, void *pValue)
{
    CsfSetMissingOfRepr(psMap->nAppCR, pValue);
}

void CsfFillMissing(void *pBuf, size_t nCount, uint16_t nCR)
{
    auto *p = static_cast<uint8_t *>(pBuf);
    switch (nCR)
    {
        case CR_UINT1: memset(p, 0xFF, nCount); break;
        case CR_INT1: memset(p, 0x80, nCount); break;
        case CR_UINT2: memset(p, 0xFF, nCount * 2); break;
        case CR_INT2:
        {
            const uint16_t v = 0x8000;
            for (size_t i = 0; i < nCount; i++)
                memcpy(p + 2 * i, &v, 2);
            break;
        }
        case CR_INT4:
        {
            const uint32_t v = 0x80000000U;
            for (size_t i = 0; i < nCount; i++)
                memcpy(p + 4 * i, &v, 4);
            break;
        }
        case CR_UINT4: case CR_REAL4: memset(p, 0xFF, nCount * 4); break;
        case CR_REAL8: memset(p, 0xFF, nCount * 8); break;
        default: break;
    }
}

int CsfHostOrder(const CsfMap *psMap)
{
    return psMap->nByteOrder == ORD_OK;
}

int CsfRawAccessible(const CsfMap *psMap)
{
    return CsfHostOrder(psMap) && psMap->nAppCR == psMap->nCellRepr;
}

/* ------------------------------------------------------------------------ */
/*      Names and value scales                                              */
/* ------------------------------------------------------------------------ */

const char *CsfCellReprName(uint16_t nCR)
{
    static char szBuf[64];
    switch (nCR)
    {
        case CR_UINT1: return "small integer";
        case CR_INT1: return "INT1";
        case CR_UINT2: return "UINT2";
        case CR_INT2: return "INT2";
        case CR_UINT4: return "UINT4";
        case CR_INT4: return "large integer";
        case CR_REAL4: return "small real";
        case CR_REAL8: return "large real";
        default:
            snprintf(szBuf, sizeof(szBuf), "%u is no CR constant",
                     static_cast<unsigned>(nCR));
            return szBuf;
    }
}

const char *CsfValueScaleName(uint16_t nVS)
{
    static char szBuf[64];
    switch (nVS)
    {
        case VS_NOTDETERMINED: return "notdetermined";
        case VS_CLASSIFIED: return "classified";
        case VS_CONTINUOUS: return "continuous";
        case VS_BOOLEAN: return "boolean";
        case VS_NOMINAL: return "nominal";
        case VS_ORDINAL: return "ordinal";
        case VS_SCALAR: return "scalar";
        case VS_DIRECTION: return "directional";
        case VS_LDD: return "ldd";
        default:
            snprintf(szBuf, sizeof(szBuf), "%u is no VS constant",
                     static_cast<unsigned>(nVS));
            return szBuf;
    }
}

const char *CsfProjectionName(uint16_t nProjection)
{
    return nProjection ? "y increases from bottom to top"
                       : "y increases from top to bottom";
}

uint16_t CsfDefaultCellRepr(uint16_t nVS)
{
    switch (nVS)
    {
        case VS_CLASSIFIED: case VS_BOOLEAN: case VS_LDD: return CR_UINT1;
        case VS_CONTINUOUS: case VS_SCALAR: case VS_DIRECTION: return CR_REAL4;
        case VS_NOMINAL: case VS_ORDINAL: return CR_INT4;
        default: return CR_UNDEFINED;
    }
}

int CsfIsVersion2ValueScale(uint16_t nVS)
{
    switch (nVS)
    {
        case VS_BOOLEAN: case VS_NOMINAL: case VS_ORDINAL: case VS_SCALAR:
        case VS_DIRECTION: case VS_LDD:
            return 1;
        default:
            return 0;
    }
}

int CsfValueScaleVersion(const CsfMap *psMap)
{
    const uint16_t nVS = psMap->nValueScale;
    if (nVS == VS_NOTDETERMINED || nVS == VS_CLASSIFIED ||
        nVS == VS_CONTINUOUS)
        return 1;
    return CsfIsVersion2ValueScale(nVS) ? 2 : 0;
}

int CsfValueScaleIs(const CsfMap *psMap, uint16_t nVS)
{
    const uint16_t S = psMap->nValueScale;
    const uint16_t F = psMap->nCellRepr;
    switch (nVS)
    {
        case VS_NOTDETERMINED: return 0;
        case VS_CLASSIFIED:
        case VS_CONTINUOUS:
            return S == nVS || S == VS_NOTDETERMINED;
        case VS_SCALAR:
            return S == nVS || S == VS_NOTDETERMINED || S == VS_CONTINUOUS;
        case VS_BOOLEAN:
        case VS_NOMINAL:
        case VS_ORDINAL:
            return S == nVS || S == VS_NOTDETERMINED || S == VS_CLASSIFIED;
        case VS_LDD:
            return S == nVS || ((S == VS_NOTDETERMINED || S == VS_CLASSIFIED) &&
                                (F == CR_UINT1 || F == CR_INT2));
        case VS_DIRECTION:
            return S == nVS;
        default:
            SetError(BAD_VALUESCALE);
            return 0;
    }
}
