/*
 * mitab_mapheaderblock.cpp: the header of a ".map" file: the object-length
 * table, counters, bounds, projection record and the transform between
 * real coordinates and the stored integer coordinates.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cmath>
#include <cstring>

const uint8_t gabyMAPObjectLengths[73] = {
    0,   10,  14,  21,  14,  22,  27,  162, 166, 171,  // 0-9
    26,  42,  47,  165, 169, 181, 167, 181, 217, 15,   // 10-19
    23,  35,  19,  31,  43,  15,  23,  35,  79,  87,   // 20-29
    99,  156, 164, 169, 160, 168, 173, 164, 168, 173,  // 30-39
    22,  26,  57,  13,  17,  55,  165, 169, 181, 164,  // 40-49
    168, 173, 178, 182, 220, 189, 189, 244, 43,  47,   // 50-59
    85,  200, 204, 216, 199, 203, 208, 211, 215, 253,  // 60-69
    194, 194, 249                                      // 70-72
};

namespace
{
constexpr int32_t HDR_MAGIC_COOKIE = 42424242;
constexpr int HDR_DATA_BLOCK_SIZE = 1024;
constexpr int HDR_OBJ_LEN_ARRAY_SIZE = 73;

/* Halves away from zero, as the stored coordinates are rounded. */
double TABRoundHalfAway(double dValue)
{
    return dValue < 0 ? std::ceil(dValue - 0.5) : std::floor(dValue + 0.5);
}
}  // namespace

TABMAPHeaderBlock::TABMAPHeaderBlock(TABAccess eAccessMode)
    : TABRawBinBlock(eAccessMode, true)
{
    InitMembersWithDefaultValues();
    // The header is recognised by its place, not by a first byte.
    m_nBlockType = TABMAP_HEADER_BLOCK;
}

TABMAPHeaderBlock::~TABMAPHeaderBlock() = default;

void TABMAPHeaderBlock::InitMembersWithDefaultValues()
{
    m_nMAPVersionNumber = 500;
    m_nRegularBlockSize = 512;
    m_dCoordsys2DistUnits = 1.0;
    m_nXMin = -TAB_INT_COORD_LIMIT;
    m_nYMin = -TAB_INT_COORD_LIMIT;
    m_nXMax = TAB_INT_COORD_LIMIT;
    m_nYMax = TAB_INT_COORD_LIMIT;
    m_bIntBoundsOverflow = false;
    m_nFirstIndexBlock = 0;
    m_nFirstGarbageBlock = 0;
    m_nFirstToolBlock = 0;
    m_numPointObjects = 0;
    m_numLineObjects = 0;
    m_numRegionObjects = 0;
    m_numTextObjects = 0;
    m_nMaxCoordBufSize = 0;
    m_nDistUnitsCode = 7;
    m_nMaxSpIndexDepth = 0;
    m_nCoordPrecision = 3;
    m_nCoordOriginQuadrant = 1;
    m_nReflectXAxisCoord = 0;
    m_nMaxObjLenArrayId = HDR_OBJ_LEN_ARRAY_SIZE - 1;
    m_numPenDefs = 0;
    m_numBrushDefs = 0;
    m_numSymbolDefs = 0;
    m_numFontDefs = 0;
    m_numMapToolBlocks = 0;
    m_XScale = 1000.0;
    m_YScale = 1000.0;
    m_XDispl = 0.0;
    m_YDispl = 0.0;
    m_sProj = TABProjInfo();
    m_sProj.nUnitsId = 7;
    m_sProj.nAffineUnits = 7;
    RecomputePrecision();
}

/************************************************************************/
/*                         InitBlockFromData()                          */
/************************************************************************/

int TABMAPHeaderBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                         int nSizeUsed, bool bMakeCopy,
                                         VUQLFILE *fpSrc, int nOffset)
{
    if (TABRawBinBlock::InitBlockFromData(pabyBuf, nBlockSize, nSizeUsed,
                                          bMakeCopy, fpSrc, nOffset) != 0)
        return -1;
    m_nBlockType = TABMAP_HEADER_BLOCK;

    const auto Fail = [this]()
    {
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        m_nBlockSize = 0;
        m_nSizeUsed = 0;
        m_nCurPos = 0;
        return -1;
    };

    // Every field read below lies in the first 512 bytes; a shorter block
    // cannot be a header.
    if (m_nSizeUsed < 512)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadFromFile(): Invalid Magic Cookie: got %d expected %d",
                 0, HDR_MAGIC_COOKIE);
        return Fail();
    }

    GotoByteInBlock(0x100);
    const int32_t nMagicCookie = ReadInt32();
    if (nMagicCookie != HDR_MAGIC_COOKIE)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadFromFile(): Invalid Magic Cookie: got %d expected %d",
                 nMagicCookie, HDR_MAGIC_COOKIE);
        return Fail();
    }

    GotoByteInBlock(0x104);
    m_nMAPVersionNumber = ReadInt16();
    m_nRegularBlockSize = ReadInt16();
    if (m_nRegularBlockSize < 512)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadFromFile(): Invalid block size %d", m_nRegularBlockSize);
        return Fail();
    }

    m_dCoordsys2DistUnits = ReadDouble();
    m_nXMin = ReadInt32();
    m_nYMin = ReadInt32();
    m_nXMax = ReadInt32();
    m_nYMax = ReadInt32();
    if (m_nXMin > m_nXMax || m_nYMin > m_nYMax)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Reading corrupted MBR from .map header");
        QOXErrorReset();
    }

    GotoByteInBlock(0x130);
    m_nFirstIndexBlock = ReadInt32();
    m_nFirstGarbageBlock = ReadInt32();
    m_nFirstToolBlock = ReadInt32();
    m_numPointObjects = ReadInt32();
    m_numLineObjects = ReadInt32();
    m_numRegionObjects = ReadInt32();
    m_numTextObjects = ReadInt32();
    m_nMaxCoordBufSize = ReadInt32();

    GotoByteInBlock(0x15e);
    m_nDistUnitsCode = ReadByte();
    m_nMaxSpIndexDepth = ReadByte();
    m_nCoordPrecision = ReadByte();
    m_nCoordOriginQuadrant = ReadByte();
    m_nReflectXAxisCoord = ReadByte();
    m_nMaxObjLenArrayId = ReadByte();
    m_numPenDefs = ReadByte();
    m_numBrushDefs = ReadByte();
    m_numSymbolDefs = ReadByte();
    m_numFontDefs = ReadByte();
    m_numMapToolBlocks = ReadByte();
    ReadByte();  // skip byte 361

    if (m_nMAPVersionNumber >= 500)
        m_sProj.nDatumId = ReadInt16();
    else
    {
        ReadInt16();
        m_sProj.nDatumId = 0;
    }
    ReadByte();  // skip byte 364

    m_sProj.nProjId = ReadByte();
    m_sProj.nEllipsoidId = ReadByte();
    m_sProj.nUnitsId = ReadByte();
    m_XScale = ReadDouble();
    m_YScale = ReadDouble();
    if (m_XScale == 0.0 || m_YScale == 0.0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadFromFile(): Null xscale and/or yscale");
        return Fail();
    }
    m_XDispl = ReadDouble();
    m_YDispl = ReadDouble();

    // Version 100 files hold their precision as a number of decimals.
    if (m_nMAPVersionNumber <= 100)
    {
        m_XScale = std::pow(10.0, m_nCoordPrecision);
        m_YScale = m_XScale;
        m_XDispl = 0.0;
        m_YDispl = 0.0;
    }

    for (int i = 0; i < 6; i++)
        m_sProj.adProjParams[i] = ReadDouble();

    m_sProj.dDatumShiftX = ReadDouble();
    m_sProj.dDatumShiftY = ReadDouble();
    m_sProj.dDatumShiftZ = ReadDouble();
    for (int i = 0; i < 5; i++)
    {
        m_sProj.adDatumParams[i] = ReadDouble();
        if (m_nMAPVersionNumber <= 200)
            m_sProj.adDatumParams[i] = 0.0;
    }
    if (m_nMAPVersionNumber <= 200)
    {
        m_sProj.dDatumShiftX = 0.0;
        m_sProj.dDatumShiftY = 0.0;
        m_sProj.dDatumShiftZ = 0.0;
    }

    m_sProj.nAffineFlag = 0;
    if (m_nMAPVersionNumber >= 500 && m_nSizeUsed > 512)
    {
        GotoByteInBlock(0x0200);
        if (ReadByte() != 0)
        {
            m_sProj.nAffineFlag = 1;
            m_sProj.nAffineUnits = ReadByte();
            GotoByteInBlock(0x0208);
            m_sProj.dAffineParamA = ReadDouble();
            m_sProj.dAffineParamB = ReadDouble();
            m_sProj.dAffineParamC = ReadDouble();
            m_sProj.dAffineParamD = ReadDouble();
            m_sProj.dAffineParamE = ReadDouble();
            m_sProj.dAffineParamF = ReadDouble();
        }
    }

    RecomputePrecision();
    return 0;
}

/************************************************************************/
/*                          RecomputePrecision()                           */
/************************************************************************/

void TABMAPHeaderBlock::RecomputePrecision()
{
    m_XPrecision = std::pow(10.0, std::round(std::log10(m_XScale)));
    m_YPrecision = std::pow(10.0, std::round(std::log10(m_YScale)));
}

/************************************************************************/
/*                   Object-length table lookups                        */
/************************************************************************/

int TABMAPHeaderBlock::ObjectRecordSize(int nObjType)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Block has not been initialized yet!");
        return -1;
    }
    if (nObjType < 0 || nObjType > 255 || nObjType >= m_nBlockSize)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid object type %d",
                 nObjType);
        return -1;
    }
    return m_pabyBuf[nObjType] & 0x7f;
}

int TABMAPHeaderBlock::ObjectHasCoordData(int nObjType)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Block has not been initialized yet!");
        return 0;
    }
    if (nObjType < 0 || nObjType > 255 || nObjType >= m_nBlockSize)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid object type %d",
                 nObjType);
        return 0;
    }
    return (m_pabyBuf[nObjType] & 0x80) != 0 ? 1 : 0;
}

/************************************************************************/
/*                    GetProjInfo() / SetProjInfo()                     */
/************************************************************************/

int TABMAPHeaderBlock::GetProjInfo(TABProjInfo *psProjInfo)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Block has not been initialized yet!");
        return -1;
    }
    if (psProjInfo)
        *psProjInfo = m_sProj;
    return 0;
}

int TABMAPHeaderBlock::SetProjInfo(TABProjInfo *psProjInfo)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Block has not been initialized yet!");
        return -1;
    }
    if (psProjInfo)
        m_sProj = *psProjInfo;
    return 0;
}

/************************************************************************/
/*                      Coordinate conversions                          */
/************************************************************************/

int TABMAPHeaderBlock::IntToGround(int32_t nX, int32_t nY, double &dX,
                                    double &dY)
{
    if (m_pabyBuf == nullptr)
        return -1;

    const int q = m_nCoordOriginQuadrant;
    if (q == 1 || q == 4 || q > 4)
        dX = (static_cast<double>(nX) - m_XDispl) / m_XScale;
    else
        dX = -(static_cast<double>(nX) + m_XDispl) / m_XScale;

    if (q == 1 || q == 2 || q > 4)
        dY = (static_cast<double>(nY) - m_YDispl) / m_YScale;
    else
        dY = -(static_cast<double>(nY) + m_YDispl) / m_YScale;

    // Drops the noise of the division below the stored precision.
    if (m_XPrecision > 0 && m_YPrecision > 0)
    {
        dX = TABRoundHalfAway(dX * m_XPrecision) / m_XPrecision;
        dY = TABRoundHalfAway(dY * m_YPrecision) / m_YPrecision;
    }
    return 0;
}

int TABMAPHeaderBlock::GroundToInt(double dX, double dY, int32_t &nX,
                                    int32_t &nY, bool bIgnoreOverflow)
{
    if (m_pabyBuf == nullptr)
        return -1;

    const int q = m_nCoordOriginQuadrant;
    double dTempX;
    double dTempY;
    if (q == 1 || q == 4 || q > 4)
        dTempX = dX * m_XScale + m_XDispl;
    else
        dTempX = -dX * m_XScale - m_XDispl;
    if (q == 1 || q == 2 || q > 4)
        dTempY = dY * m_YScale + m_YDispl;
    else
        dTempY = -dY * m_YScale - m_YDispl;

    bool bIntBoundsOverflow = false;
    // A NaN fails every comparison: it is clamped too, so that the cast
    // below stays defined.
    if (!(dTempX >= -TAB_INT_COORD_LIMIT))
    {
        dTempX = std::isnan(dTempX) ? 0.0 : -TAB_INT_COORD_LIMIT;
        bIntBoundsOverflow = true;
    }
    if (dTempX > TAB_INT_COORD_LIMIT)
    {
        dTempX = TAB_INT_COORD_LIMIT;
        bIntBoundsOverflow = true;
    }
    if (!(dTempY >= -TAB_INT_COORD_LIMIT))
    {
        dTempY = std::isnan(dTempY) ? 0.0 : -TAB_INT_COORD_LIMIT;
        bIntBoundsOverflow = true;
    }
    if (dTempY > TAB_INT_COORD_LIMIT)
    {
        dTempY = TAB_INT_COORD_LIMIT;
        bIntBoundsOverflow = true;
    }

    nX = static_cast<int32_t>(dTempX < 0 ? dTempX - 0.5 : dTempX + 0.5);
    nY = static_cast<int32_t>(dTempY < 0 ? dTempY - 0.5 : dTempY + 0.5);

    if (bIntBoundsOverflow && !bIgnoreOverflow)
        m_bIntBoundsOverflow = true;
    return 0;
}

int TABMAPHeaderBlock::ComprIntToGround(int32_t nCenterX, int32_t nCenterY,
                                         int nDeltaX, int nDeltaY, double &dX,
                                         double &dY)
{
    if (m_pabyBuf == nullptr)
        return -1;
    // In 64 bits: a corrupt origin near the int32 limits must not wrap.
    const int64_t nX = static_cast<int64_t>(nCenterX) + nDeltaX;
    const int64_t nY = static_cast<int64_t>(nCenterY) + nDeltaY;
    const auto Clamp = [](int64_t n)
    {
        return static_cast<int32_t>(
            n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : n));
    };
    return IntToGround(Clamp(nX), Clamp(nY), dX, dY);
}

int TABMAPHeaderBlock::IntDistToGround(int32_t nX, int32_t nY, double &dX,
                                        double &dY)
{
    if (m_pabyBuf == nullptr)
        return -1;
    dX = nX / m_XScale;
    dY = nY / m_YScale;
    return 0;
}

int TABMAPHeaderBlock::GroundDistToInt(double dX, double dY, int32_t &nX,
                                        int32_t &nY)
{
    if (m_pabyBuf == nullptr)
        return -1;
    const auto ToInt = [](double d)
    {
        // Out-of-range reals would make the cast undefined.
        if (std::isnan(d))
            return 0;
        if (d >= static_cast<double>(INT32_MAX))
            return INT32_MAX;
        if (d <= static_cast<double>(INT32_MIN))
            return INT32_MIN;
        return static_cast<int32_t>(d);
    };
    nX = ToInt(dX * m_XScale);
    nY = ToInt(dY * m_YScale);
    return 0;
}

int TABMAPHeaderBlock::SetGroundBounds(double dXMin, double dYMin,
                                         double dXMax, double dYMax)
{
    if (dXMax == dXMin)
    {
        dXMin -= 1.0;
        dXMax += 1.0;
    }
    if (dYMax == dYMin)
    {
        dYMin -= 1.0;
        dYMax += 1.0;
    }

    m_XScale = 2.0 * TAB_INT_COORD_LIMIT / (dXMax - dXMin);
    m_YScale = 2.0 * TAB_INT_COORD_LIMIT / (dYMax - dYMin);
    m_XDispl = -1.0 * (dXMax + dXMin) / 2.0 * m_XScale;
    m_YDispl = -1.0 * (dYMax + dYMin) / 2.0 * m_YScale;

    m_nXMin = -TAB_INT_COORD_LIMIT;
    m_nYMin = -TAB_INT_COORD_LIMIT;
    m_nXMax = TAB_INT_COORD_LIMIT;
    m_nYMax = TAB_INT_COORD_LIMIT;

    RecomputePrecision();
    return 0;
}

/************************************************************************/
/*                            CommitToFile()                            */
/************************************************************************/

int TABMAPHeaderBlock::CommitToFile()
{
    if (m_pabyBuf == nullptr || m_nRegularBlockSize == 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRawBinBlock::CommitToFile(): Block has not been "
                 "initialized yet!");
        return -1;
    }

    GotoByteInBlock(0x000);
    WriteBytes(HDR_OBJ_LEN_ARRAY_SIZE, gabyMAPObjectLengths);
    m_nMaxObjLenArrayId = HDR_OBJ_LEN_ARRAY_SIZE - 1;

    GotoByteInBlock(0x100);
    WriteInt32(HDR_MAGIC_COOKIE);

    if (m_sProj.nAffineFlag && m_nMAPVersionNumber < 500)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRawBinBlock::CommitToFile(): .MAP version 500 or more "
                 "is required for affine projection parameter support.");
        return -1;
    }

    WriteInt16(static_cast<int16_t>(m_nMAPVersionNumber));
    WriteInt16(static_cast<int16_t>(m_nRegularBlockSize));
    WriteDouble(m_dCoordsys2DistUnits);
    WriteInt32(m_nXMin);
    WriteInt32(m_nYMin);
    WriteInt32(m_nXMax);
    WriteInt32(m_nYMax);
    if (m_nXMax < m_nXMin || m_nYMax < m_nYMin)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Writing corrupted MBR into .map header");
    }

    WriteZeros(16);

    WriteInt32(m_nFirstIndexBlock);
    WriteInt32(m_nFirstGarbageBlock);
    WriteInt32(m_nFirstToolBlock);
    WriteInt32(m_numPointObjects);
    WriteInt32(m_numLineObjects);
    WriteInt32(m_numRegionObjects);
    WriteInt32(m_numTextObjects);
    WriteInt32(m_nMaxCoordBufSize);

    WriteZeros(14);

    WriteByte(m_nDistUnitsCode);
    WriteByte(m_nMaxSpIndexDepth);
    WriteByte(m_nCoordPrecision);
    WriteByte(m_nCoordOriginQuadrant);
    WriteByte(m_nReflectXAxisCoord);
    WriteByte(m_nMaxObjLenArrayId);
    WriteByte(m_numPenDefs);
    WriteByte(m_numBrushDefs);
    WriteByte(m_numSymbolDefs);
    WriteByte(m_numFontDefs);
    WriteByte(static_cast<uint8_t>(m_numMapToolBlocks & 0xff));

    WriteZeros(1);
    WriteInt16(m_sProj.nDatumId);
    WriteZeros(1);

    WriteByte(m_sProj.nProjId);
    WriteByte(m_sProj.nEllipsoidId);
    WriteByte(m_sProj.nUnitsId);
    WriteDouble(m_XScale);
    WriteDouble(m_YScale);
    WriteDouble(m_XDispl);
    WriteDouble(m_YDispl);

    for (int i = 0; i < 6; i++)
        WriteDouble(m_sProj.adProjParams[i]);

    WriteDouble(m_sProj.dDatumShiftX);
    WriteDouble(m_sProj.dDatumShiftY);
    WriteDouble(m_sProj.dDatumShiftZ);
    for (int i = 0; i < 5; i++)
        WriteDouble(m_sProj.adDatumParams[i]);

    if (m_sProj.nAffineFlag)
    {
        WriteByte(1);
        WriteByte(m_sProj.nAffineUnits);
        WriteZeros(6);
        WriteDouble(m_sProj.dAffineParamA);
        WriteDouble(m_sProj.dAffineParamB);
        WriteDouble(m_sProj.dAffineParamC);
        WriteDouble(m_sProj.dAffineParamD);
        WriteDouble(m_sProj.dAffineParamE);
        WriteDouble(m_sProj.dAffineParamF);
        WriteZeros(456);
    }

    return TABRawBinBlock::CommitToFile();
}

/************************************************************************/
/*                            InitNewBlock()                            */
/************************************************************************/

int TABMAPHeaderBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                    int nFileOffset)
{
    if (TABRawBinBlock::InitNewBlock(fpSrc, HDR_DATA_BLOCK_SIZE,
                                     nFileOffset) != 0)
        return -1;

    InitMembersWithDefaultValues();
    m_nRegularBlockSize = nBlockSize;
    m_nBlockType = TABMAP_HEADER_BLOCK;

    if (m_eAccess != TABRead)
    {
        GotoByteInBlock(0x000);
        if (WriteBytes(HDR_OBJ_LEN_ARRAY_SIZE, gabyMAPObjectLengths) != 0)
            return -1;
    }
    return 0;
}
