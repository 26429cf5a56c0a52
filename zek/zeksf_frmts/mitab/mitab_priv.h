/*
 * mitab_priv.h: the block layer under every MapInfo binary file (".map",
 * ".id", ".dat", ".ind"): one fixed-size block with typed little-endian
 * access, the allocator of block addresses with its reuse list, and the
 * ".map" header block with the projection record and the transform between
 * real and stored integer coordinates.
 */
#ifndef MITAB_PRIV_H_INCLUDED
#define MITAB_PRIV_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"

#include <cstdint>
#include <list>
#include <string>

/** Access mode of MapInfo file objects and blocks. */
enum TABAccess
{
    TABRead = 0,
    /** Creates the file and writes it. */
    TABWrite = 1,
    /** Updates an existing file: reads what exists, creates what does not. */
    TABReadWrite = 2
};

/** Native MapInfo field types. */
enum TABNativeType
{
    TABFUnknown = 0,
    TABFChar = 1,
    TABFInteger = 2,
    TABFSmallInt = 3,
    TABFDecimal = 4,
    TABFFloat = 5,
    TABFDate = 6,
    TABFLogical = 7,
    TABFTime = 8,
    TABFDateTime = 9
};

/* First byte of every block but the header, which is known by its place. */
constexpr int TABMAP_GARB_BLOCK = 4;
constexpr int TABMAP_HEADER_BLOCK = 0;
constexpr int TABMAP_INDEX_BLOCK = 1;
constexpr int TABMAP_OBJECT_BLOCK = 2;
constexpr int TABMAP_COORD_BLOCK = 3;
constexpr int TABMAP_TOOL_BLOCK = 5;

/** Stored ".map" integer coordinates lie in this range. */
constexpr int TAB_INT_COORD_LIMIT = 1000000000;

/** Projection parameters of a MapInfo table, in their stored order. */
struct TABProjInfo
{
    uint8_t nProjId = 0;
    uint8_t nEllipsoidId = 0;
    uint8_t nUnitsId = 0;
    double adProjParams[6] = {0, 0, 0, 0, 0, 0};

    int16_t nDatumId = 0;
    double dDatumShiftX = 0.0;
    double dDatumShiftY = 0.0;
    double dDatumShiftZ = 0.0;
    double adDatumParams[5] = {0, 0, 0, 0, 0};

    uint8_t nAffineFlag = 0;
    uint8_t nAffineUnits = 7;
    double dAffineParamA = 0.0;
    double dAffineParamB = 0.0;
    double dAffineParamC = 0.0;
    double dAffineParamD = 0.0;
    double dAffineParamE = 0.0;
    double dAffineParamF = 0.0;
};

/* ------------------------------------------------------------------------ */
/*      TABRawBinBlock                                                      */
/* ------------------------------------------------------------------------ */

/** One fixed-size block of a MapInfo binary file held in memory with its
 * file address, a current position, an access mode and a modified flag.
 * The ".map" block kinds derive from it. */
class TABRawBinBlock
{
  protected:
    /** Not owned. */
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccess;
    int m_nBlockType = 0;

    /** Owned, m_nBlockSize bytes. */
    uint8_t *m_pabyBuf = nullptr;
    int m_nBlockSize = 0;
    int m_nSizeUsed = 0;
    bool m_bHardBlockSize;
    int m_nFileOffset = 0;
    int m_nCurPos = 0;
    int m_nFirstBlockPtr = 0;
    int m_nFileSize = -1;

    bool m_bModified = false;

  public:
    TABRawBinBlock(TABAccess eAccessMode = TABRead, bool bHardBlockSize = true);
    virtual ~TABRawBinBlock();

    TABRawBinBlock(const TABRawBinBlock &) = delete;
    TABRawBinBlock &operator=(const TABRawBinBlock &) = delete;

    virtual int ReadFromFile(VUQLFILE *fpSrc, int nOffset, int nSize);
    virtual int CommitToFile();
    /** Without bMakeCopy the block takes ownership of pabyBuf. */
    virtual int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                  int nSizeUsed, bool bMakeCopy = true,
                                  VUQLFILE *fpSrc = nullptr, int nOffset = 0);
    virtual int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize, int nFileOffset = 0);
    /** -1 for a plain block; the ".map" kinds give their block type code. */
    virtual int GetBlockKind()
    {
        return -1;
    }
    virtual int ReadBytes(int numBytes, uint8_t *pabyDstBuf);
    /** A null source advances the position without copying. */
    virtual int WriteBytes(int nBytesToWrite, const uint8_t *pBuf);

    int CommitAsDeleted(int nNextBlockPtr);

    int GetBlockType();
    int GotoByteInBlock(int nOffset);
    int GotoByteRel(int nOffset);
    int GotoByteInFile(int nOffset, bool bForceReadFromFile = false,
                       bool bOffsetIsEndOfData = false);
    void SetFirstBlockAddress(int nOffset)
    {
        m_nFirstBlockPtr = nOffset;
    }

    int GetCurAddress() const
    {
        return m_nFileOffset + m_nCurPos;
    }
    int CountFreeBytes() const
    {
        return m_nBlockSize - m_nSizeUsed;
    }
    int GetFreeSpaceAddress() const
    {
        return m_nSizeUsed < m_nBlockSize ? m_nFileOffset + m_nSizeUsed : -1;
    }
    int GetBlockSize() const
    {
        return m_nBlockSize;
    }
    int GetUsedSize() const
    {
        return m_nSizeUsed;
    }
    int GetStartAddress() const
    {
        return m_nFileOffset;
    }
    int GetCurPos() const
    {
        return m_nCurPos;
    }
    VUQLFILE *GetFileHandle() const
    {
        return m_fp;
    }
    /** Owned by the block, valid until it is re-attached or destroyed. */
    uint8_t *GetCurDataPtr() const
    {
        return m_pabyBuf;
    }
    TABAccess GetAccessMode() const
    {
        return m_eAccess;
    }
    bool IsModified() const
    {
        return m_bModified;
    }

    /* Typed reads at the current position; 0 after a reported failure. */
    uint8_t ReadByte();
    int16_t ReadInt16();
    int32_t ReadInt32();
    float ReadFloat();
    double ReadDouble();

    /* Typed writes at the current position; 0 or -1. */
    int WriteByte(uint8_t byValue);
    int WriteInt16(int16_t n16Value);
    int WriteInt32(int32_t n32Value);
    int WriteFloat(float fValue);
    int WriteDouble(double dValue);
    int WriteZeros(int nBytesToWrite);
    int WritePaddedString(int nFieldSize, const char *pszString);
};

/** A new block object of the class the block at nOffset calls for (a
 * header at offset 0), owned by the caller; null after a reported
 * failure. */
TABRawBinBlock *TABCreateMAPBlockFromFile(VUQLFILE *fpSrc, int nOffset,
                                          int nSize, bool bHardBlockSize,
                                          TABAccess eAccessMode);

/* ------------------------------------------------------------------------ */
/*      TABBlockManager                                                     */
/* ------------------------------------------------------------------------ */

/** Hands out the block addresses of one file: the reuse list of deleted
 * blocks first, then the next address at the end of the file. */
class TABBlockManager
{
    int m_nBlockSize = 0;
    int m_nLastAllocatedBlock = -1;
    std::list<int> m_oGarbageList{};
    std::string m_osName{};

  public:
    TABBlockManager() = default;

    void SetBlockSize(int nBlockSize)
    {
        m_nBlockSize = nBlockSize;
    }
    int GetBlockSize() const
    {
        return m_nBlockSize;
    }
    /** The reason ("OBJECT", "COORD", "INDEX", "TOOL") is not used. */
    int AllocateBlock(const char *pszReason = nullptr);
    void Reset();
    void SetLastBlockAddress(int nBlockAddress)
    {
        m_nLastAllocatedBlock = nBlockAddress;
    }
    int GetLastBlockAddress() const
    {
        return m_nLastAllocatedBlock;
    }
    /** Kept to 31 characters. */
    void SetName(const char *pszName);
    const char *GetName() const
    {
        return m_osName.c_str();
    }

    void PrependGarbageBlock(int nBlockPtr);
    void AppendGarbageBlock(int nBlockPtr);
    int PeekGarbageBlock() const;
    int TakeGarbageBlock();
    int GetGarbageBlockCount() const
    {
        return static_cast<int>(m_oGarbageList.size());
    }
};

/* ------------------------------------------------------------------------ */
/*      TABMAPHeaderBlock                                                   */
/* ------------------------------------------------------------------------ */

/** The header at the start of every ".map" file. */
class TABMAPHeaderBlock final : public TABRawBinBlock
{
    void InitMembersWithDefaultValues();

  public:
    explicit TABMAPHeaderBlock(TABAccess eAccessMode = TABRead);
    ~TABMAPHeaderBlock() override;

    int CommitToFile() override;
    int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize, int nSizeUsed,
                          bool bMakeCopy = true, VUQLFILE *fpSrc = nullptr,
                          int nOffset = 0) override;
    /** nBlockSize is the regular block size recorded in the header; the
     * header buffer itself is 1024 bytes. */
    int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                     int nFileOffset = 0) override;
    int GetBlockKind() override
    {
        return TABMAP_HEADER_BLOCK;
    }

    /** Size of the object record of a type code; -1 after a report. */
    int ObjectRecordSize(int nObjType);
    /** 1 when objects of the type code keep data in coordinate blocks. */
    int ObjectHasCoordData(int nObjType);

    /** A null record does nothing; -1 without a buffer. */
    int GetProjInfo(TABProjInfo *psProjInfo);
    int SetProjInfo(TABProjInfo *psProjInfo);

    /* Conversions between stored integer and real coordinates; 0, or -1
     * without a buffer. */
    int IntToGround(int32_t nX, int32_t nY, double &dX, double &dY);
    /** Overflow sets m_bIntBoundsOverflow unless bIgnoreOverflow. */
    int GroundToInt(double dX, double dY, int32_t &nX, int32_t &nY,
                    bool bIgnoreOverflow = false);
    int ComprIntToGround(int32_t nCenterX, int32_t nCenterY, int nDeltaX,
                         int nDeltaY, double &dX, double &dY);
    int IntDistToGround(int32_t nX, int32_t nY, double &dX, double &dY);
    int GroundDistToInt(double dX, double dY, int32_t &nX, int32_t &nY);
    /** Chooses scales and displacements that map the bounds onto the
     * integer space. */
    int SetGroundBounds(double dXMin, double dYMin, double dXMax,
                        double dYMax);
    /** Rounding precisions from the scales. */
    void RecomputePrecision();

    /* Fields of the header; the ".map" file object keeps them up to date. */
    int32_t m_nMAPVersionNumber = 500;
    int32_t m_nRegularBlockSize = 512;
    double m_dCoordsys2DistUnits = 1.0;
    int32_t m_nXMin = -TAB_INT_COORD_LIMIT;
    int32_t m_nYMin = -TAB_INT_COORD_LIMIT;
    int32_t m_nXMax = TAB_INT_COORD_LIMIT;
    int32_t m_nYMax = TAB_INT_COORD_LIMIT;
    bool m_bIntBoundsOverflow = false;

    int32_t m_nFirstIndexBlock = 0;
    int32_t m_nFirstGarbageBlock = 0;
    int32_t m_nFirstToolBlock = 0;
    int32_t m_numPointObjects = 0;
    int32_t m_numLineObjects = 0;
    int32_t m_numRegionObjects = 0;
    int32_t m_numTextObjects = 0;
    int32_t m_nMaxCoordBufSize = 0;

    uint8_t m_nDistUnitsCode = 7;
    uint8_t m_nMaxSpIndexDepth = 0;
    uint8_t m_nCoordPrecision = 3;
    uint8_t m_nCoordOriginQuadrant = 1;
    uint8_t m_nReflectXAxisCoord = 0;
    uint8_t m_nMaxObjLenArrayId = 72;
    uint8_t m_numPenDefs = 0;
    uint8_t m_numBrushDefs = 0;
    uint8_t m_numSymbolDefs = 0;
    uint8_t m_numFontDefs = 0;
    int16_t m_numMapToolBlocks = 0;

    double m_XScale = 1000.0;
    double m_YScale = 1000.0;
    double m_XDispl = 0.0;
    double m_YDispl = 0.0;
    double m_XPrecision = 0.0;
    double m_YPrecision = 0.0;

    TABProjInfo m_sProj{};
};

/** The object-length table written into every new ".map" header, one byte
 * per object type code 0 to 72. */
extern const uint8_t gabyMAPObjectLengths[73];

#endif /* MITAB_PRIV_H_INCLUDED */
