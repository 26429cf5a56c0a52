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
#include <set>
#include <string>
#include <vector>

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

class ZEKSpatialReference;

/* ---- CoordSys clauses and spatial references ---- */

/** A new spatial reference for a CoordSys clause, owned by the caller
 * (released with Release), or null when the clause does not parse. */
QOX_DLL ZEKSpatialReference *MITABCoordSys2SpatialRef(const char *pszCoordSys);
/** The CoordSys clause of a spatial reference, without the "CoordSys"
 * keyword; the caller frees it with QOXFree. Null for a null reference. */
QOX_DLL char *MITABSpatialRef2CoordSys(const ZEKSpatialReference *poSR);
/** Fills the record (cleared first) from a clause; 0, or -1 when the text
 * is null or is neither an Earth nor a NonEarth clause. */
int MITABCoordSys2TABProjInfo(const char *pszCoordSys, TABProjInfo *psProj);
/** The four numbers after the "Bounds" keyword of a clause. */
bool MITABParseCoordSysBounds(const char *pszCoordSys, double &dXMin,
                              double &dYMin, double &dXMax, double &dYMax);
/** A new spatial reference owned by the caller; never null. */
ZEKSpatialReference *MITABTABProjInfo2SpatialRef(const TABProjInfo *psProj);
/** Fills the record and, when pnParamCount is given, the number of
 * projection parameters that matter for its projection code. Always 0. */
int MITABSpatialRef2TABProjInfo(const ZEKSpatialReference *poSR,
                                TABProjInfo *psProj,
                                int *pnParamCount = nullptr);

/** One row of the MapInfo datum table. Rotations are arc seconds in
 * MapInfo's sign convention (the opposite of TOWGS84). */
struct TABDatumInfo
{
    int nEPSGCode;
    int nMapInfoDatumId;
    const char *pszName;
    int nEllipsoidId;
    double dShiftX, dShiftY, dShiftZ;
    double adParams[5]; /* rotation X, Y, Z, scale (ppm), prime meridian */
};

struct TABEllipsoidInfo
{
    int nMapInfoId;
    const char *pszName;
    double dSemiMajor;
    double dInvFlattening;
};

/** A Lambert conformal conic system known by its four MapInfo parameters
 * (central meridian, latitude of origin, the two standard parallels in the
 * order MapInfo stores them). */
struct TABLCCInfo
{
    int nEPSGCode;
    bool bSwapParallels;
    int nMapInfoDatumId;
    double adParams[4];
};

/** The tables end with a row whose datum id (ellipsoid id) is -1. Owned by
 * the library. */
const TABDatumInfo *TABGetDatumTable();
const TABEllipsoidInfo *TABGetEllipsoidTable();
/** Walked by its length, stored in *pnCount. */
const TABLCCInfo *TABGetLCCTable(int *pnCount);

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
    /** Checks and reads the header that chained blocks (coordinate and
     * drawing-tool blocks) share: the block type, the data byte count and
     * the next block's address. On failure the buffer is released after a
     * report naming pszClassName. */
    int ReadChainedBlockHeader(int nExpectedType, int nHeaderSize,
                               const char *pszClassName, int &numDataBytes,
                               int32_t &nNextBlock);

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


/* ------------------------------------------------------------------------ */
/*      TABMAPIndexBlock                                                    */
/* ------------------------------------------------------------------------ */

/** One entry of a spatial index node: a rectangle in the integer space and
 * the address of the child block. */
struct TABMAPIndexEntry
{
    int32_t XMin = 0;
    int32_t YMin = 0;
    int32_t XMax = 0;
    int32_t YMax = 0;
    int32_t nBlockPtr = 0;
};

/** Entries of the largest block, 32256 bytes. */
constexpr int TAB_MAX_ENTRIES_INDEX_BLOCK = (32256 - 4) / 20;

/** One node of the R-tree over the object blocks. Each node holds at most
 * one loaded child, so the loaded nodes form one path from the root. */
class TABMAPIndexBlock final : public TABRawBinBlock
{
    int m_numEntries = 0;
    TABMAPIndexEntry m_asEntries[TAB_MAX_ENTRIES_INDEX_BLOCK];

    int32_t m_nMinX = TAB_INT_COORD_LIMIT;
    int32_t m_nMinY = TAB_INT_COORD_LIMIT;
    int32_t m_nMaxX = -TAB_INT_COORD_LIMIT;
    int32_t m_nMaxY = -TAB_INT_COORD_LIMIT;

    TABBlockManager *m_poBlockManagerRef = nullptr;
    /** Owned. */
    TABMAPIndexBlock *m_poCurChild = nullptr;
    int m_nCurChildIndex = -1;
    /** Not owned. */
    TABMAPIndexBlock *m_poParentRef = nullptr;

    int ReadNextEntry(TABMAPIndexEntry *psEntry);
    int WriteNextEntry(TABMAPIndexEntry *psEntry);
    /** The sub-entry for the rectangle, its index block loaded as current
     * child when it is one (quietly); -1 for none. */
    int DescendTowards(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                       int32_t nYMax, bool &bIsIndexChild);

  public:
    explicit TABMAPIndexBlock(TABAccess eAccessMode = TABRead);
    ~TABMAPIndexBlock() override;

    int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize, int nSizeUsed,
                          bool bMakeCopy = true, VUQLFILE *fpSrc = nullptr,
                          int nOffset = 0) override;
    int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                     int nFileOffset = 0) override;
    int CommitToFile() override;
    int GetBlockKind() override
    {
        return TABMAP_INDEX_BLOCK;
    }

    int CountFreeEntries();
    int GetNumEntries() const
    {
        return m_numEntries;
    }
    /** Owned by the node; null out of range. */
    TABMAPIndexEntry *GetEntry(int iIndex);
    int AddEntry(int32_t XMin, int32_t YMin, int32_t XMax, int32_t YMax,
                 int32_t nBlockPtr, bool bAddInThisNodeOnly = false);
    int InsertEntry(int32_t XMin, int32_t YMin, int32_t XMax, int32_t YMax,
                    int32_t nBlockPtr);
    int GetSubtreeDepth();
    void GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                int32_t &nYMax) const;
    void SetMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax, int32_t nYMax);
    void RecomputeMBR();
    void RefreshChildMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                         int32_t nYMax);

    void SetBlockManager(TABBlockManager *poBlockMgr)
    {
        m_poBlockManagerRef = poBlockMgr;
    }
    void SetParentBlock(TABMAPIndexBlock *poParent)
    {
        m_poParentRef = poParent;
    }
    TABMAPIndexBlock *GetParentRef() const
    {
        return m_poParentRef;
    }
    /** Takes ownership of the child without freeing the previous one. */
    void SetCurrentChild(TABMAPIndexBlock *poChild, int nChildIndex);
    TABMAPIndexBlock *GetCurChild() const
    {
        return m_poCurChild;
    }
    int GetCurChildIndex() const
    {
        return m_nCurChildIndex;
    }
    /** Commits (in the write modes) and destroys the loaded subtree. */
    void ClearCurrentChild();

    int PickChildForInsert(int32_t XMin, int32_t YMin, int32_t XMax,
                           int32_t YMax);
    int ChooseLeafForInsert(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                            int32_t nYMax);
    int SplitNode(int32_t nNewEntryXMin, int32_t nNewEntryYMin,
                  int32_t nNewEntryXMax, int32_t nNewEntryYMax);
    int SplitRootBlock(int32_t nNewEntryXMin, int32_t nNewEntryYMin,
                      int32_t nNewEntryXMax, int32_t nNewEntryYMax);
    int UpdateLeafEntry(int32_t nBlockPtr, int32_t nXMin, int32_t nYMin,
                        int32_t nXMax, int32_t nYMax);
    int GetCurLeafEntryMBR(int32_t nBlockPtr, int32_t &nXMin, int32_t &nYMin,
                           int32_t &nXMax, int32_t &nYMax);

    static double AreaGrowth(int32_t nNodeXMin, int32_t nNodeYMin,
                                  int32_t nNodeXMax, int32_t nNodeYMax,
                                  int32_t nEntryXMin, int32_t nEntryYMin,
                                  int32_t nEntryXMax, int32_t nEntryYMax);
    static void ChooseSplitSeeds(const TABMAPIndexEntry *pasEntries,
                                  int numEntries, int nSrcCurChildIndex,
                                  int32_t nNewEntryXMin,
                                  int32_t nNewEntryYMin,
                                  int32_t nNewEntryXMax,
                                  int32_t nNewEntryYMax, int &nSeed1,
                                  int &nSeed2);
};

/* ------------------------------------------------------------------------ */
/*      Object headers                                                      */
/* ------------------------------------------------------------------------ */

/* Object type codes; the compressed form of each is the code itself, the
 * plain one the code plus 1 (the "_C" names). */
constexpr int TAB_GEOM_NONE = 0;
constexpr int TAB_GEOM_SYMBOL_C = 0x01;
constexpr int TAB_GEOM_SYMBOL = 0x02;
constexpr int TAB_GEOM_LINE_C = 0x04;
constexpr int TAB_GEOM_LINE = 0x05;
constexpr int TAB_GEOM_PLINE_C = 0x07;
constexpr int TAB_GEOM_PLINE = 0x08;
constexpr int TAB_GEOM_ARC_C = 0x0a;
constexpr int TAB_GEOM_ARC = 0x0b;
constexpr int TAB_GEOM_REGION_C = 0x0d;
constexpr int TAB_GEOM_REGION = 0x0e;
constexpr int TAB_GEOM_TEXT_C = 0x10;
constexpr int TAB_GEOM_TEXT = 0x11;
constexpr int TAB_GEOM_RECT_C = 0x13;
constexpr int TAB_GEOM_RECT = 0x14;
constexpr int TAB_GEOM_ROUNDRECT_C = 0x16;
constexpr int TAB_GEOM_ROUNDRECT = 0x17;
constexpr int TAB_GEOM_ELLIPSE_C = 0x19;
constexpr int TAB_GEOM_ELLIPSE = 0x1a;
constexpr int TAB_GEOM_MULTIPLINE_C = 0x25;
constexpr int TAB_GEOM_MULTIPLINE = 0x26;
constexpr int TAB_GEOM_FONTSYMBOL_C = 0x28;
constexpr int TAB_GEOM_FONTSYMBOL = 0x29;
constexpr int TAB_GEOM_CUSTOMSYMBOL_C = 0x2b;
constexpr int TAB_GEOM_CUSTOMSYMBOL = 0x2c;
constexpr int TAB_GEOM_V450_REGION_C = 0x2e;
constexpr int TAB_GEOM_V450_REGION = 0x2f;
constexpr int TAB_GEOM_V450_MULTIPLINE_C = 0x31;
constexpr int TAB_GEOM_V450_MULTIPLINE = 0x32;
constexpr int TAB_GEOM_MULTIPOINT_C = 0x34;
constexpr int TAB_GEOM_MULTIPOINT = 0x35;
constexpr int TAB_GEOM_COLLECTION_C = 0x37;
constexpr int TAB_GEOM_COLLECTION = 0x38;
constexpr int TAB_GEOM_UNKNOWN1_C = 0x3a;
constexpr int TAB_GEOM_UNKNOWN1 = 0x3b;
constexpr int TAB_GEOM_V800_REGION_C = 0x3d;
constexpr int TAB_GEOM_V800_REGION = 0x3e;
constexpr int TAB_GEOM_V800_MULTIPLINE_C = 0x40;
constexpr int TAB_GEOM_V800_MULTIPLINE = 0x41;
constexpr int TAB_GEOM_V800_MULTIPOINT_C = 0x43;
constexpr int TAB_GEOM_V800_MULTIPOINT = 0x44;
constexpr int TAB_GEOM_V800_COLLECTION_C = 0x46;
constexpr int TAB_GEOM_V800_COLLECTION = 0x47;
constexpr int TAB_GEOM_MAX_TYPE = 0x48;

/** True for the codes 1 to 71 that name an object kind (58 and 59
 * included, which no class reads). */
bool TABIsObjectTypeCode(int nType);

class TABMAPObjectBlock;

class TABMAPObjHdr
{
  public:
    int m_nType = 0;
    int32_t m_nId = 0;
    int32_t m_nMinX = 0;
    int32_t m_nMinY = 0;
    int32_t m_nMaxX = 0;
    int32_t m_nMaxY = 0;

    TABMAPObjHdr() = default;
    virtual ~TABMAPObjHdr();

    /** A new header, owned by the caller; null after a report. */
    static TABMAPObjHdr *NewObj(int nNewObjType, int32_t nId = 0);

    bool IsCompressedType() const
    {
        return (m_nType % 3) == 1;
    }
    int WriteObjTypeAndId(TABMAPObjectBlock *poObjBlock);
    void SetMBR(int32_t nMinX, int32_t nMinY, int32_t nMaxX, int32_t nMaxY);

    virtual int WriteObj(TABMAPObjectBlock *)
    {
        return -1;
    }
    virtual int ReadObj(TABMAPObjectBlock *)
    {
        return -1;
    }
};

class TABMAPObjHdrWithCoord : public TABMAPObjHdr
{
  public:
    int32_t m_nCoordBlockPtr = 0;
    int32_t m_nCoordDataSize = 0;
};

class TABMAPObjNone final : public TABMAPObjHdr
{
  public:
    int WriteObj(TABMAPObjectBlock *) override
    {
        return 0;
    }
    int ReadObj(TABMAPObjectBlock *) override
    {
        return 0;
    }
};

class TABMAPObjPoint : public TABMAPObjHdr
{
  public:
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    uint8_t m_nSymbolId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjFontPoint final : public TABMAPObjPoint
{
  public:
    uint8_t m_nPointSize = 0;
    int16_t m_nFontStyle = 0;
    uint8_t m_nR = 0;
    uint8_t m_nG = 0;
    uint8_t m_nB = 0;
    int16_t m_nAngle = 0;
    uint8_t m_nFontId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjCustomPoint final : public TABMAPObjPoint
{
  public:
    uint8_t m_nUnknown_ = 0;
    uint8_t m_nCustomStyle = 0;
    uint8_t m_nFontId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjLine final : public TABMAPObjHdr
{
  public:
    int32_t m_nX1 = 0;
    int32_t m_nY1 = 0;
    int32_t m_nX2 = 0;
    int32_t m_nY2 = 0;
    uint8_t m_nPenId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjPLine final : public TABMAPObjHdrWithCoord
{
  public:
    int32_t m_numLineSections = 0;
    bool m_bSmooth = false;
    int32_t m_nLabelX = 0;
    int32_t m_nLabelY = 0;
    int32_t m_nComprOrgX = 0;
    int32_t m_nComprOrgY = 0;
    uint8_t m_nPenId = 0;
    uint8_t m_nBrushId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjRectEllipse final : public TABMAPObjHdr
{
  public:
    int32_t m_nCornerWidth = 0;
    int32_t m_nCornerHeight = 0;
    uint8_t m_nPenId = 0;
    uint8_t m_nBrushId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjArc final : public TABMAPObjHdr
{
  public:
    int32_t m_nStartAngle = 0;
    int32_t m_nEndAngle = 0;
    int32_t m_nArcEllipseMinX = 0;
    int32_t m_nArcEllipseMinY = 0;
    int32_t m_nArcEllipseMaxX = 0;
    int32_t m_nArcEllipseMaxY = 0;
    uint8_t m_nPenId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjText final : public TABMAPObjHdrWithCoord
{
  public:
    int16_t m_nTextAlignment = 0;
    int32_t m_nAngle = 0;
    int16_t m_nFontStyle = 0;
    uint8_t m_nFGColorR = 0;
    uint8_t m_nFGColorG = 0;
    uint8_t m_nFGColorB = 0;
    uint8_t m_nBGColorR = 0;
    uint8_t m_nBGColorG = 0;
    uint8_t m_nBGColorB = 0;
    int32_t m_nLineEndX = 0;
    int32_t m_nLineEndY = 0;
    int32_t m_nHeight = 0;
    uint8_t m_nFontId = 0;
    uint8_t m_nPenId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjMultiPoint final : public TABMAPObjHdrWithCoord
{
  public:
    int32_t m_nNumPoints = 0;
    int32_t m_nComprOrgX = 0;
    int32_t m_nComprOrgY = 0;
    uint8_t m_nSymbolId = 0;
    int32_t m_nLabelX = 0;
    int32_t m_nLabelY = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

class TABMAPObjCollection final : public TABMAPObjHdrWithCoord
{
  public:
    int32_t m_nRegionDataSize = 0;
    int32_t m_nPolylineDataSize = 0;
    int32_t m_nMPointDataSize = 0;
    int32_t m_nComprOrgX = 0;
    int32_t m_nComprOrgY = 0;
    int32_t m_nNumMultiPoints = 0;
    int32_t m_nNumRegSections = 0;
    int32_t m_nNumPLineSections = 0;
    uint8_t m_nMultiPointSymbolId = 0;
    uint8_t m_nRegionPenId = 0;
    uint8_t m_nRegionBrushId = 0;
    uint8_t m_nPolylinePenId = 0;

    int WriteObj(TABMAPObjectBlock *) override;
    int ReadObj(TABMAPObjectBlock *) override;
};

/* ------------------------------------------------------------------------ */
/*      TABMAPObjectBlock                                                   */
/* ------------------------------------------------------------------------ */

class TABMAPObjectBlock final : public TABRawBinBlock
{
    int m_numDataBytes = 0;
    int32_t m_nFirstCoordBlock = 0;
    int32_t m_nLastCoordBlock = 0;
    int32_t m_nCenterX = 0;
    int32_t m_nCenterY = 0;

    int32_t m_nMinX = TAB_INT_COORD_LIMIT;
    int32_t m_nMinY = TAB_INT_COORD_LIMIT;
    int32_t m_nMaxX = -TAB_INT_COORD_LIMIT;
    int32_t m_nMaxY = -TAB_INT_COORD_LIMIT;

    int m_nCurObjectOffset = -1;
    int m_nCurObjectId = -1;
    int m_nCurObjectType = -1;

    bool m_bLockCenter = false;

    void UpdateCenter();

  public:
    explicit TABMAPObjectBlock(TABAccess eAccessMode = TABRead);
    ~TABMAPObjectBlock() override;

    int CommitToFile() override;
    int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize, int nSizeUsed,
                          bool bMakeCopy = true, VUQLFILE *fpSrc = nullptr,
                          int nOffset = 0) override;
    int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                     int nFileOffset = 0) override;
    int GetBlockKind() override
    {
        return TABMAP_OBJECT_BLOCK;
    }

    int32_t GetFirstCoordBlockAddress() const
    {
        return m_nFirstCoordBlock;
    }
    int32_t GetLastCoordBlockAddress() const
    {
        return m_nLastCoordBlock;
    }
    void GetCenter(int32_t &nX, int32_t &nY) const
    {
        nX = m_nCenterX;
        nY = m_nCenterY;
    }
    void CopyCenterFrom(TABMAPObjectBlock *poOtherObjBlock);
    void FreezeCenter()
    {
        m_bLockCenter = true;
    }

    int ReadIntCoord(bool bCompressed, int32_t &nX, int32_t &nY);
    int WriteIntCoord(int32_t nX, int32_t nY, bool bCompressed);
    int WriteIntMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                         int32_t nYMax, bool bCompressed);
    void RefreshMBR(int32_t nX, int32_t nY);
    void RecordCoordBlock(int32_t nCoordBlockAddress);
    void GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                int32_t &nYMax) const;
    void SetMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax, int32_t nYMax);

    /** File address of the reserved room, 0 for a type-0 header. */
    int PrepareNewObject(TABMAPObjHdr *poObjHdr);
    int CommitNewObject(TABMAPObjHdr *poObjHdr);
    void ClearObjects();

    void Rewind();
    /** The next live object's id, -1 at the end of the block. */
    int StepToNextObject(TABMAPHeaderBlock *poHeader);
    /** The next live object's header, owned by the caller; null at the
     * end or after a report. */
    TABMAPObjHdr *GetNextObject(TABMAPHeaderBlock *poHeader);
    int GetCurObjectOffset() const
    {
        return m_nCurObjectOffset;
    }
    int GetCurObjectId() const
    {
        return m_nCurObjectId;
    }
    int GetCurObjectType() const
    {
        return m_nCurObjectType;
    }
};

/* ------------------------------------------------------------------------ */
/*      TABMAPCoordBlock                                                    */
/* ------------------------------------------------------------------------ */

/** One section (ring or part) of a multi-section object. */
struct TABMAPCoordSection
{
    int32_t numVertices = 0;
    int32_t numHoles = 0;
    int32_t nXMin = 0;
    int32_t nYMin = 0;
    int32_t nXMax = 0;
    int32_t nYMax = 0;
    int32_t nDataOffset = 0;
    int32_t nVertexOffset = 0;
};

class TABMAPCoordBlock final : public TABRawBinBlock
{
    int m_numDataBytes = 0;
    int32_t m_nNextCoordBlock = 0;
    int m_numBlocksInChain = 1;

    int32_t m_nComprOrgX = 0;
    int32_t m_nComprOrgY = 0;

    int32_t m_nMinX = TAB_INT_COORD_LIMIT;
    int32_t m_nMinY = TAB_INT_COORD_LIMIT;
    int32_t m_nMaxX = -TAB_INT_COORD_LIMIT;
    int32_t m_nMaxY = -TAB_INT_COORD_LIMIT;

    TABBlockManager *m_poBlockManagerRef = nullptr;

    int m_nTotalDataSize = 0;
    int m_nFeatureDataSize = 0;
    int32_t m_nFeatureXMin = TAB_INT_COORD_LIMIT;
    int32_t m_nFeatureYMin = TAB_INT_COORD_LIMIT;
    int32_t m_nFeatureXMax = -TAB_INT_COORD_LIMIT;
    int32_t m_nFeatureYMax = -TAB_INT_COORD_LIMIT;

  public:
    explicit TABMAPCoordBlock(TABAccess eAccessMode = TABRead);
    ~TABMAPCoordBlock() override;

    int CommitToFile() override;
    int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize, int nSizeUsed,
                          bool bMakeCopy = true, VUQLFILE *fpSrc = nullptr,
                          int nOffset = 0) override;
    int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                     int nFileOffset = 0) override;
    int GetBlockKind() override
    {
        return TABMAP_COORD_BLOCK;
    }
    int ReadBytes(int numBytes, uint8_t *pabyDstBuf) override;
    int WriteBytes(int nBytesToWrite, const uint8_t *pBuf) override;

    void SetBlockManager(TABBlockManager *poBlockManager)
    {
        m_poBlockManagerRef = poBlockManager;
    }
    void SetNextCoordBlock(int32_t nNextCoordBlockAddress);
    int32_t GetNextCoordBlock() const
    {
        return m_nNextCoordBlock;
    }
    int CountChainBlocks() const
    {
        return m_numBlocksInChain;
    }
    void SetCompressionOrigin(int32_t nX, int32_t nY)
    {
        m_nComprOrgX = nX;
        m_nComprOrgY = nY;
    }
    void SeekEnd();
    void BeginFeatureData();
    int FeatureDataSize() const
    {
        return m_nFeatureDataSize;
    }
    void FeatureDataMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                       int32_t &nYMax) const;
    void GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                int32_t &nYMax) const;

    int ReadIntCoord(bool bCompressed, int32_t &nX, int32_t &nY);
    int ReadIntCoords(bool bCompressed, int numCoordPairs,
                      int32_t *panXY);
    int WriteIntCoord(int32_t nX, int32_t nY, bool bCompressed);
    int ReadSectionHeaders(bool bCompressed, int nVersion, int numSections,
                         TABMAPCoordSection *pasHdrs, int32_t &numVerticesTotal);
    int WriteSectionHeaders(int nVersion, int numSections,
                          TABMAPCoordSection *pasHdrs, bool bCompressed);
};

/* ------------------------------------------------------------------------ */
/*      TABMAPToolBlock and the drawing-tool table                          */
/* ------------------------------------------------------------------------ */

constexpr int TABMAP_TOOL_PEN = 1;
constexpr int TABMAP_TOOL_BRUSH = 2;
constexpr int TABMAP_TOOL_FONT = 3;
constexpr int TABMAP_TOOL_SYMBOL = 4;

struct TABPenDef;
struct TABBrushDef;
struct TABFontDef;
struct TABSymbolDef;

class TABMAPToolBlock final : public TABRawBinBlock
{
    int m_numDataBytes = 0;
    int32_t m_nNextToolBlock = 0;
    int m_numBlocksInChain = 1;
    TABBlockManager *m_poBlockManagerRef = nullptr;

  public:
    explicit TABMAPToolBlock(TABAccess eAccessMode = TABRead);
    ~TABMAPToolBlock() override;

    int CommitToFile() override;
    int InitBlockFromData(uint8_t *pabyBuf, int nBlockSize, int nSizeUsed,
                          bool bMakeCopy = true, VUQLFILE *fpSrc = nullptr,
                          int nOffset = 0) override;
    int InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                     int nFileOffset = 0) override;
    int GetBlockKind() override
    {
        return TABMAP_TOOL_BLOCK;
    }
    int ReadBytes(int numBytes, uint8_t *pabyDstBuf) override;
    int WriteBytes(int nBytesToWrite, const uint8_t *pBuf) override;

    void SetNextToolBlock(int32_t nNextToolBlockAddress);
    bool EndOfChain();
    int CountChainBlocks() const
    {
        return m_numBlocksInChain;
    }
    int CheckAvailableSpace(int nToolType);
    void SetBlockManager(TABBlockManager *poBlockManager)
    {
        m_poBlockManagerRef = poBlockManager;
    }
};

/** The pens, brushes, fonts and symbols of a ".map" file, each definition
 * kept once with a reference count; indexes are 1-based. */
class TABDrawingToolTable
{
    std::vector<TABPenDef *> m_papsPen{};
    std::vector<TABBrushDef *> m_papsBrush{};
    std::vector<TABFontDef *> m_papsFont{};
    std::vector<TABSymbolDef *> m_papsSymbol{};

  public:
    TABDrawingToolTable() = default;
    ~TABDrawingToolTable();
    TABDrawingToolTable(const TABDrawingToolTable &) = delete;
    TABDrawingToolTable &operator=(const TABDrawingToolTable &) = delete;

    int LoadAllTools(TABMAPToolBlock *poToolBlock);
    int SaveAllTools(TABMAPToolBlock *poToolBlock);

    int GetNumPen() const
    {
        return static_cast<int>(m_papsPen.size());
    }
    int GetNumBrushes() const
    {
        return static_cast<int>(m_papsBrush.size());
    }
    int GetNumFonts() const
    {
        return static_cast<int>(m_papsFont.size());
    }
    int GetNumSymbols() const
    {
        return static_cast<int>(m_papsSymbol.size());
    }
    /** Owned by the table; null out of range. */
    TABPenDef *GetPenDefRef(int nIndex);
    TABBrushDef *GetBrushDefRef(int nIndex);
    TABFontDef *GetFontDefRef(int nIndex);
    TABSymbolDef *GetSymbolDefRef(int nIndex);

    int AddPenDefRef(TABPenDef *poPenDef);
    int AddBrushDefRef(TABBrushDef *poBrushDef);
    int AddFontDefRef(TABFontDef *poFontDef);
    int AddSymbolDefRef(TABSymbolDef *poSymbolDef);

    int MinimumVersion();
};

/* ------------------------------------------------------------------------ */
/*      TABDATFile                                                          */
/* ------------------------------------------------------------------------ */

/** Kind of attribute file behind a ".tab": native ".dat" or ".dbf". */
enum TABTableKind
{
    TABTableNative = 0,
    TABTableDBF = 1
};

struct TABDATFieldDescriptor
{
    char szName[11] = {};
    char cType = 'C';
    uint8_t byLength = 0;
    uint8_t byDecimals = 0;
    TABNativeType eTABType = TABFUnknown;
};

class TABINDFile;
class ZEKFieldDefn;

/** The attribute table of a native table: a dBase-style file whose fields
 * hold numbers, dates and times in binary (their real types come from the
 * ".tab" header), or the text-only ".dbf" of a DBF table. */
class TABDATFile
{
    std::string m_osFname{};
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccessMode = TABRead;
    TABTableKind m_eTableType = TABTableNative;

    TABRawBinBlock *m_poHeaderBlock = nullptr;
    int m_numFields = -1;
    std::vector<TABDATFieldDescriptor> m_asFieldDef{};

    TABRawBinBlock *m_poRecordBlock = nullptr;
    int m_nBlockSize = 0;
    int m_nRecordSize = -1;
    int m_nCurRecordId = -1;
    bool m_bCurRecordDeletedFlag = false;

    int m_numRecords = -1;
    int m_nFirstRecordPtr = 0;
    bool m_bWriteHeaderInitialized = false;
    bool m_bWriteEOF = false;
    bool m_bUpdated = false;
    std::string m_osEncoding{};

    char m_szBuffer[256] = {};

    int InitWriteHeader();
    int CheckWritable(const char *pszCaller = nullptr);
    /** Rebuilds the file with the new descriptors; pfnCopy copies one
     * active record. */
    template <class F>
    int RebuildWith(const std::vector<TABDATFieldDescriptor> &asNew,
                    F &&pfnCopy);

  public:
    explicit TABDATFile(const char *pszEncoding = "");
    ~TABDATFile();
    TABDATFile(const TABDATFile &) = delete;
    TABDATFile &operator=(const TABDATFile &) = delete;

    int Open(const char *pszFname, const char *pszAccess,
             TABTableKind eTableType = TABTableNative);
    int Open(const char *pszFname, TABAccess eAccess,
             TABTableKind eTableType = TABTableNative);
    int Close();
    int SyncToDisk();
    int WriteHeader();

    int GetFieldCount() const
    {
        return m_numFields;
    }
    int GetRecordCount() const
    {
        return m_numRecords;
    }
    TABNativeType GetNativeFieldType(int nFieldId) const;
    int GetFieldWidth(int nFieldId) const;
    int GetFieldPrecision(int nFieldId) const;
    const std::string &GetEncoding() const
    {
        return m_osEncoding;
    }
    void SetEncoding(const std::string &osEncoding)
    {
        m_osEncoding = osEncoding;
    }
    int GetHeaderLength() const
    {
        return m_nFirstRecordPtr;
    }
    int GetRecordLength() const
    {
        return m_nRecordSize;
    }

    int CheckFieldFromTAB(int nIndex, const char *pszName,
                          TABNativeType eType, int nWidth, int nPrecision);
    int AddField(const char *pszName, TABNativeType eType, int nWidth,
                 int nPrecision = 0);
    int AlterFieldDefn(int iField, const ZEKFieldDefn *poNewFieldDefn,
                       int nFlags);
    int DeleteField(int iField);
    int ReorderFields(const int *panMap);

    /** Owned by the file; null after a failure. */
    TABRawBinBlock *GetRecordBlock(int nRecordId);
    bool CurrentRecordIsDeleted() const
    {
        return m_bCurRecordDeletedFlag;
    }
    int GetCurrentRecordId() const
    {
        return m_nCurRecordId;
    }
    int CommitRecord();
    int MarkRecordDeleted();
    int MarkRecordActive();

    /* Readers of the next value of the current record. The texts are
     * owned by the file, valid until the next read. */
    const char *ReadCharValue(int nWidth);
    int32_t ReadIntegerValue(int nWidth);
    int16_t ReadSmallIntValue(int nWidth);
    double ReadFloatValue(int nWidth);
    double ReadDecimalValue(int nWidth);
    const char *ReadLogicalValue(int nWidth);
    int ReadDateValue(int nWidth, int *pnYear, int *pnMonth, int *pnDay);
    int ReadTimeValue(int nWidth, int *pnHour, int *pnMinute, int *pnSecond,
                      int *pnMS);
    int ReadDateTimeValue(int nWidth, int *pnYear, int *pnMonth, int *pnDay,
                          int *pnHour, int *pnMinute, int *pnSecond,
                          int *pnMS);
    const char *ReadDateTimeText(int nWidth);

    /* Writers at the current position; with an index file and an index
     * number above 0 the value's key is added for the current record. */
    int WriteCharValue(const char *pszValue, int nWidth,
                       TABINDFile *poINDFile = nullptr, int nIndexNo = 0);
    int WriteIntegerValue(int32_t nValue, TABINDFile *poINDFile = nullptr,
                          int nIndexNo = 0);
    int WriteSmallIntValue(int16_t nValue, TABINDFile *poINDFile = nullptr,
                           int nIndexNo = 0);
    int WriteFloatValue(double dValue, TABINDFile *poINDFile = nullptr,
                        int nIndexNo = 0);
    int WriteDecimalValue(double dValue, int nWidth, int nPrecision,
                          TABINDFile *poINDFile = nullptr, int nIndexNo = 0);
    int WriteLogicalValue(const char *pszValue,
                          TABINDFile *poINDFile = nullptr, int nIndexNo = 0);
    int WriteDateValue(int nYear, int nMonth, int nDay,
                       TABINDFile *poINDFile = nullptr, int nIndexNo = 0);
    int WriteTimeValue(int nHour, int nMinute, int nSecond, int nMS,
                       TABINDFile *poINDFile = nullptr, int nIndexNo = 0);
    int WriteDateTimeValue(int nYear, int nMonth, int nDay, int nHour,
                           int nMinute, int nSecond, int nMS,
                           TABINDFile *poINDFile = nullptr,
                           int nIndexNo = 0);
};

/* ------------------------------------------------------------------------ */
/*      TABIDFile                                                           */
/* ------------------------------------------------------------------------ */

/** The ".id" file: the ".map" address of each feature id. */
class TABIDFile
{
    char *m_pszFname = nullptr;
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccessMode = TABRead;
    TABRawBinBlock *m_poIDBlock = nullptr;
    int m_nBlockSize = 0;
    int32_t m_nMaxId = -1;

  public:
    TABIDFile() = default;
    ~TABIDFile();
    TABIDFile(const TABIDFile &) = delete;
    TABIDFile &operator=(const TABIDFile &) = delete;

    int Open(const char *pszFname, const char *pszAccess);
    int Open(const char *pszFname, TABAccess eAccess);
    int Close();
    int SyncToDisk();

    int32_t GetObjPtr(int32_t nObjId);
    int SetObjPtr(int32_t nObjId, int32_t nObjPtr);
    int32_t GetLastObjId() const
    {
        return m_nMaxId;
    }
};

/* ------------------------------------------------------------------------ */
/*      TABMAPFile                                                          */
/* ------------------------------------------------------------------------ */

/** An open ".map" geometry file with its ".id" file. */
class TABMAPFile
{
    int m_nMinTABVersion = 300;
    char *m_pszFname = nullptr;
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccessMode = TABRead;

    TABBlockManager m_oBlockManager{};

    TABMAPHeaderBlock *m_poHeader = nullptr;

    TABMAPIndexBlock *m_poSpIndex = nullptr;
    /** Not owned: a node of the chain under m_poSpIndex. */
    TABMAPIndexBlock *m_poSpIndexLeaf = nullptr;
    bool m_bQuickSpatialIndexMode = true;

    TABIDFile *m_poIdIndex = nullptr;

    TABMAPObjectBlock *m_poCurObjBlock = nullptr;
    int m_nCurObjPtr = -1;
    int m_nCurObjType = -1;
    int m_nCurObjId = -1;
    TABMAPCoordBlock *m_poCurCoordBlock = nullptr;

    TABDrawingToolTable *m_poToolDefTable = nullptr;

    int32_t m_XMinFilter = 0;
    int32_t m_YMinFilter = 0;
    int32_t m_XMaxFilter = 0;
    int32_t m_YMaxFilter = 0;
    double m_dXMinFilter = 0;
    double m_dYMinFilter = 0;
    double m_dXMaxFilter = 0;
    double m_dYMaxFilter = 0;

    bool m_bUpdated = false;
    bool m_bLastOpWasRead = false;
    bool m_bLastOpWasWrite = false;

    std::string m_osEncoding{};

    /** Index blocks read since open, for the tests of the filter. */
    int m_nIndexBlocksRead = 0;
    /** Blocks entered by the current iteration. */
    std::set<int> m_oSetVisitedBlocks{};
    /** The last GetIndexBlock() could not read its bytes. */
    bool m_bLastBlockReadFailed = false;
    /** The drawing-tool table could not be loaded. */
    bool m_bToolTableFailed = false;

    int LoadObjAndCoordBlocks(int32_t nBlockPtr);
    bool LoadNextMatchingObjectBlock(bool bFirstObject);
    TABRawBinBlock *PushBlock(int nFileOffset);
    int PrepareCoordBlock(int nObjType, TABMAPObjectBlock *poObjBlock,
                          TABMAPCoordBlock **ppoCoordBlock);
    int ChooseLeafForInsert(TABMAPObjHdr *poObjHdr);
    /** The new half, owned by the caller and already committed; null
     * after a report. */
    TABMAPObjectBlock *SplitObjectBlock(TABMAPObjHdr *poObjHdrToAdd,
                                        int nSizeOfObjToAdd);
    /** The object's new address, or -1. */
    int RelocateObject(TABMAPObjHdr *poObjHdr,
                       TABMAPCoordBlock *poSrcCoordBlock,
                       TABMAPObjectBlock *poDestObjBlock,
                       TABMAPCoordBlock **ppoDestCoordBlock);
    /** Rewrites the live objects of the current object block packed
     * together when deleted ones leave room; 0 or -1. */
    int ReclaimDeletedRoom();

  public:
    explicit TABMAPFile(const char *pszEncoding = "");
    ~TABMAPFile();
    TABMAPFile(const TABMAPFile &) = delete;
    TABMAPFile &operator=(const TABMAPFile &) = delete;

    int Open(const char *pszFname, const char *pszAccess,
             bool bNoErrorMsg = false, int nBlockSizeForCreate = 512);
    int Open(const char *pszFname, TABAccess eAccess,
             bool bNoErrorMsg = false, int nBlockSizeForCreate = 512);
    int Close();
    int SyncToDisk();
    int ReopenForUpdate();

    void ClearCoordFilter();
    int SetUpDrawingTools();
    int CommitObjAndCoordBlocks(bool bDeleteObjects = false);
    int CommitDrawingTools();
    int CommitSpatialIndex();

    int SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode = true);

    int IntToGround(int32_t nX, int32_t nY, double &dX, double &dY);
    int GroundToInt(double dX, double dY, int32_t &nX, int32_t &nY,
                     bool bIgnoreOverflow = false);
    int IntDistToGround(int32_t nX, int32_t nY, double &dX, double &dY);
    int GroundDistToInt(double dX, double dY, int32_t &nX, int32_t &nY);
    void SetSpatialFilter(double dXMin, double dYMin, double dXMax,
                        double dYMax);
    void GetSpatialFilter(double &dXMin, double &dYMin, double &dXMax,
                        double &dYMax) const;
    void ResetReading();
    int GetNextFeatureId(int nPrevId);

    int MoveToObjId(int nObjId);
    int PrepareNewObj(TABMAPObjHdr *poObjHdr);
    int CommitNewObj(TABMAPObjHdr *poObjHdr);
    int MarkAsDeleted();

    void RefreshHeaderCounts(int nObjType);
    int SetGroundBounds(double dXMin, double dYMin, double dXMax,
                        double dYMax);

    int GetCurObjType() const
    {
        return m_nCurObjType;
    }
    int GetCurObjId() const
    {
        return m_nCurObjId;
    }
    TABMAPObjectBlock *GetCurObjBlock()
    {
        return m_poCurObjBlock;
    }
    TABMAPCoordBlock *GetCurCoordBlock()
    {
        return m_poCurCoordBlock;
    }
    /** The current coordinate block positioned at the address; null after
     * a failure. */
    TABMAPCoordBlock *GetCoordBlock(int nFileOffset);
    TABMAPHeaderBlock *GetHeaderBlock()
    {
        return m_poHeader;
    }
    TABIDFile *GetIDFileRef()
    {
        return m_poIdIndex;
    }
    /** Owned by the file; null when nothing is loaded or on failure. */
    TABRawBinBlock *GetIndexBlock(int nFileOffset);

    int ReadPenDef(int nPenIndex, TABPenDef *psDef);
    int ReadBrushDef(int nBrushIndex, TABBrushDef *psDef);
    int ReadFontDef(int nFontIndex, TABFontDef *psDef);
    int ReadSymbolDef(int nSymbolIndex, TABSymbolDef *psDef);
    int WritePenDef(TABPenDef *psDef);
    int WriteBrushDef(TABBrushDef *psDef);
    int WriteFontDef(TABFontDef *psDef);
    int WriteSymbolDef(TABSymbolDef *psDef);

    int MinimumTABVersion();
    const std::string &GetEncoding() const
    {
        return m_osEncoding;
    }
    void SetEncoding(const std::string &osEncoding)
    {
        m_osEncoding = osEncoding;
    }
    /** The file's length; -1 at 4 GiB or more, 0 without a file. */
    int64_t GetFileSize();
    int GetMaxObjId();
    int GetIndexBlocksRead() const
    {
        return m_nIndexBlocksRead;
    }
};

/* ------------------------------------------------------------------------ */
/*      MIFTextFile: one text file of a MIF/MID pair                        */
/* ------------------------------------------------------------------------ */

/** A MIF or MID text file: length-limited line reading with leading-blank
 * trimming, delimited MID records, one kept line for looking ahead, the
 * MIF coordinate transform and formatted writing. */
class MIFTextFile
{
    VUQLFILE *m_fp = nullptr;
    const char *m_pszDelimiter = "\t";
    std::string m_osCurrentLine{};
    std::string m_osKeptLine{};
    char *m_pszFname = nullptr;
    int m_nAccess = 0;
    double m_dfXMultiplier = 1.0;
    double m_dfYMultiplier = 1.0;
    double m_dfXDisplacement = 0.0;
    double m_dfYDisplacement = 0.0;
    bool m_bEof = false;
    std::string m_osEncoding{};

  public:
    explicit MIFTextFile(const char *pszEncoding);
    ~MIFTextFile();
    MIFTextFile(const MIFTextFile &) = delete;
    MIFTextFile &operator=(const MIFTextFile &) = delete;

    /** Access text beginning with r (read) or w (write); 0 or -1. */
    int Open(const char *pszFname, const char *pszAccess);
    int Close();
    int Rewind();

    /** Owned by the calling thread's line buffer, valid until the next
     * read; null at the end of the file and in write mode. */
    const char *ReadLine();
    /** Owned by the object; null after the end of the file and in write
     * mode. */
    const char *GetCurrentLine();
    void KeepLine(const char *pszLine);
    const char *GetKeptLine() const
    {
        return m_osKeptLine.c_str();
    }
    /** The next MID record; the caller frees it with QSLDestroy. Null at
     * the end of the file. */
    char **ReadRecordTokens();
    /** True when the line's first word is a MIF object keyword. */
    static bool IsFeatureStartLine(const char *pszLine);

    double TransformX(double dfX) const
    {
        return dfX * m_dfXMultiplier + m_dfXDisplacement;
    }
    double TransformY(double dfY) const
    {
        return dfY * m_dfYMultiplier + m_dfYDisplacement;
    }
    double GetXMultiplier() const
    {
        return m_dfXMultiplier;
    }
    void SetTransform(double dfXMul, double dfYMul, double dfXDisp,
                      double dfYDisp);

    /** The text stays the caller's and must outlive the object's use. */
    void SetDelimiter(const char *pszDelimiter)
    {
        m_pszDelimiter = pszDelimiter;
    }
    const char *GetDelimiter() const
    {
        return m_pszDelimiter;
    }
    void SetEncoding(const std::string &osEncoding)
    {
        m_osEncoding = osEncoding;
    }
    const std::string &GetEncoding() const
    {
        return m_osEncoding;
    }
    bool IsAtEnd() const
    {
        return m_bEof;
    }
    /** Does nothing unless open for writing. */
    void Printf(QOX_FORMAT_STRING(const char *pszFormat), ...)
        QOX_PRINT_FUNC_FORMAT(2, 3);
};

/* ------------------------------------------------------------------------ */
/*      TABINDNode, TABINDFile                                              */
/* ------------------------------------------------------------------------ */

constexpr int TAB_IND_BLOCK_SIZE = 512;
constexpr int TAB_IND_MAX_INDEXES = 29;

/** One 512-byte node of a ".ind" B-tree, with the node below it on the
 * current search path. */
class TABINDNode
{
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccessMode = TABRead;
    /** Owned: the next node down the current path. */
    TABINDNode *m_poCurChildNode = nullptr;
    /** Not owned. */
    TABINDNode *m_poParentNodeRef = nullptr;
    /** Not owned. */
    TABBlockManager *m_poBlockManagerRef = nullptr;

    int m_nSubTreeDepth = 0;
    int m_nKeyLength = 0;
    TABNativeType m_eFieldType = TABFUnknown;
    bool m_bUnique = false;

    int32_t m_nCurDataBlockPtr = 0;
    int m_nCurIndexEntry = 0;
    TABRawBinBlock *m_poDataBlock = nullptr;
    int m_numEntriesInNode = 0;
    int32_t m_nPrevNodePtr = 0;
    int32_t m_nNextNodePtr = 0;
    /** Leaves FindNext has walked since the last FindFirst: a damaged
     * chain of next pointers ends instead of looping. */
    std::set<int32_t> m_oNextVisited{};

    int EntryOffset(int nEntry) const
    {
        return 12 + nEntry * (m_nKeyLength + 4);
    }
    int32_t EntryValue(int nEntry) const;
    bool IsWritable() const
    {
        return m_eAccessMode == TABWrite || m_eAccessMode == TABReadWrite;
    }
    /** Writes entry count and neighbour offsets into the block. */
    int WriteNodeHeader();
    int WriteEntry(int nEntry, const uint8_t *pKey, int32_t nValue);
    /** Rewrites the parent's current entry for this node. */
    int UpdateParentEntry();
    int32_t FindFirst(const uint8_t *pKeyValue, std::set<int32_t> &oVisited);

  public:
    explicit TABINDNode(TABAccess eAccessMode = TABRead);
    ~TABINDNode();
    TABINDNode(const TABINDNode &) = delete;
    TABINDNode &operator=(const TABINDNode &) = delete;

    /** An offset of 0 in a write mode creates a new node at a new block. */
    int LoadOrCreate(VUQLFILE *fp, int32_t nBlockPtr, int nKeyLength,
                     int nSubTreeDepth, bool bUnique,
                     TABBlockManager *poBlockMgr = nullptr,
                     TABINDNode *poParentNode = nullptr,
                     int32_t nPrevNodePtr = 0, int32_t nNextNodePtr = 0);
    int MoveToBlock(int32_t nBlockPtr);
    int Commit();

    int SetFieldType(TABNativeType eType);
    TABNativeType GetFieldType() const
    {
        return m_eFieldType;
    }
    void SetUnique(bool bUnique)
    {
        m_bUnique = bUnique;
    }
    bool IsUnique() const
    {
        return m_bUnique;
    }
    int GetKeyLength() const
    {
        return m_nKeyLength;
    }
    int GetSubTreeDepth() const
    {
        return m_nSubTreeDepth;
    }
    int32_t GetNodeBlockPtr() const
    {
        return m_nCurDataBlockPtr;
    }
    int GetNumEntries() const
    {
        return m_numEntriesInNode;
    }
    int GetMaxNumEntries() const
    {
        return (TAB_IND_BLOCK_SIZE - 12) / (m_nKeyLength + 4);
    }
    int32_t GetPrevNodePtr() const
    {
        return m_nPrevNodePtr;
    }
    int32_t GetNextNodePtr() const
    {
        return m_nNextNodePtr;
    }
    void SetPrevNodePtr(int32_t n);
    void SetNextNodePtr(int32_t n);

    /** Record number of the first entry with the key, 0 for none, -1 on
     * error; leaves the path on that entry. */
    int32_t FindFirst(const uint8_t *pKeyValue);
    /** After FindFirst with the same key: the next record number, or 0. */
    int32_t FindNext(const uint8_t *pKeyValue);
    /** Compares the key with entry nEntry as unsigned bytes. */
    int CompareKey(const uint8_t *pKeyValue, int nEntry) const;
    /** The key of entry 0, owned by the node (valid until it changes), or
     * null for an empty node. */
    const uint8_t *FirstKey() const;
    /** Copies the key of an entry (m_nKeyLength bytes) and gives its
     * value. */
    int32_t ReadEntry(int nEntry, uint8_t *pKeyValue) const;

    int AddEntry(const uint8_t *pKeyValue, int32_t nValue,
                 bool bAddInThisNodeOnly = false,
                 bool bInsertAfterCurChild = false,
                 bool bMakeNewEntryCurChild = false);
    int InsertKey(const uint8_t *pKeyValue, int32_t nValue,
                  bool bInsertAfterCurChild, bool bMakeNewEntryCurChild);
    int Split();
    int SplitRoot();
};

/** A ".ind" file: up to 29 B-tree indexes of one table. */
class TABINDFile
{
    std::string m_osFname{};
    VUQLFILE *m_fp = nullptr;
    TABAccess m_eAccessMode = TABRead;
    TABBlockManager m_oBlockManager{};
    int m_numIndexes = 0;
    /** Owned; null for a free slot. */
    std::vector<TABINDNode *> m_papoIndexRootNodes{};
    /** Key buffers of key length + 1 bytes, one per slot. */
    std::vector<std::vector<uint8_t>> m_papbyKeyBuffers{};

    int ReadHeader();
    int WriteHeader();

  public:
    TABINDFile();
    ~TABINDFile();
    TABINDFile(const TABINDFile &) = delete;
    TABINDFile &operator=(const TABINDFile &) = delete;

    /** "r", "r+" or "w..."; 0 or -1. */
    int Open(const char *pszFname, const char *pszAccess,
             bool bTestOpenNoError = false);
    int Close();
    const char *GetFilename() const
    {
        return m_osFname.c_str();
    }
    int GetNumIndexes() const
    {
        return m_numIndexes;
    }
    /** 0 when the number names an index of an open file; -1 after a
     * report. */
    int CheckIndexNumber(int nIndexNumber);
    int SetKeyFieldType(int nIndexNumber, TABNativeType eType);
    int SetKeyUnique(int nIndexNumber, bool bUnique);
    /** The new 1-based index number, or -1. */
    int CreateIndex(TABNativeType eType, int nFieldSize);

    /* The key of a value in the index's key buffer, owned by the file and
     * valid until the next key of that index; null for a bad index. */
    const uint8_t *BuildKey(int nIndexNumber, int32_t nValue);
    const uint8_t *BuildKey(int nIndexNumber, double dValue);
    const uint8_t *BuildKey(int nIndexNumber, const char *pszStr);

    int AddEntry(int nIndexNumber, const uint8_t *pKeyValue,
                 int32_t nRecordNo);
    int32_t FindFirst(int nIndexNumber, const uint8_t *pKeyValue);
    int32_t FindNext(int nIndexNumber, const uint8_t *pKeyValue);
    /** The root node of an index, owned by the file (tests and tools). */
    TABINDNode *GetRootNode(int nIndexNumber);
};

/** Installs the ".ind" storage of the generic attribute indexes. */
void TABInstallINDStorage();

/* ------------------------------------------------------------------------ */
/*      Default bounds of projections                                       */
/* ------------------------------------------------------------------------ */

/** True with the bounds of the first entry that matches the projection;
 * an entry of the user table also replaces *psProj by its destination
 * record. bOnlyUserTable skips the built-in table. */
bool MITABFindDefaultBounds(TABProjInfo *psProj, double *pdXMin,
                            double *pdYMin, double *pdXMax, double *pdYMax,
                            bool bOnlyUserTable = false);
/** Reads a bounds file into the user table: 0, or the nonzero result of a
 * CoordSys clause that does not parse. */
int MITABReadBoundsFile(const char *pszMitabBoundsFile);
/** Frees the user table; the next lookup reads the option's file again. */
void MITABClearBoundsTable();

#endif /* MITAB_PRIV_H_INCLUDED */
