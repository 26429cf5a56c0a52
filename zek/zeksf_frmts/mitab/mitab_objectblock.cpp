/*
 * mitab_objectblock.cpp: the object blocks of a ".map" file and the object
 * header records they hold, one class per group of object type codes.
 */
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
constexpr int MAP_OBJECT_HEADER_SIZE = 20;

/* The version 800 layouts of multi-section objects, multipoints and
 * collections. */
bool IsV800Type(int nType)
{
    return nType >= TAB_GEOM_V800_REGION_C;
}
}  // namespace

bool TABIsObjectTypeCode(int nType)
{
    if (nType <= 0 || nType >= TAB_GEOM_MAX_TYPE)
        return false;
    if (nType % 3 == 0)
        return false;
    return nType <= TAB_GEOM_ELLIPSE || nType >= TAB_GEOM_MULTIPLINE_C;
}

/************************************************************************/
/*                          TABMAPObjectBlock                           */
/************************************************************************/

TABMAPObjectBlock::TABMAPObjectBlock(TABAccess eAccessMode)
    : TABRawBinBlock(eAccessMode, true)
{
}

TABMAPObjectBlock::~TABMAPObjectBlock() = default;

int TABMAPObjectBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                         int nSizeUsed, bool bMakeCopy,
                                         VUQLFILE *fpSrc, int nOffset)
{
    if (TABRawBinBlock::InitBlockFromData(pabyBuf, nBlockSize, nSizeUsed,
                                          bMakeCopy, fpSrc, nOffset) != 0)
        return -1;

    const auto Fail = [this]()
    {
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        return -1;
    };

    if (m_nBlockType != TABMAP_OBJECT_BLOCK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "InitBlockFromData(): Invalid Block Type: got %d expected %d",
                 m_nBlockType, TABMAP_OBJECT_BLOCK);
        return Fail();
    }
    if (m_nSizeUsed < MAP_OBJECT_HEADER_SIZE)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "TABMAPObjectBlock::InitBlockFromData(): m_numDataBytes=%d "
                 "incompatible with block size %d",
                 0, m_nBlockSize);
        return Fail();
    }

    GotoByteInBlock(0x002);
    m_numDataBytes = ReadInt16();
    if (m_numDataBytes < 0 ||
        m_numDataBytes + MAP_OBJECT_HEADER_SIZE > m_nBlockSize ||
        m_numDataBytes + MAP_OBJECT_HEADER_SIZE > m_nSizeUsed)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "TABMAPObjectBlock::InitBlockFromData(): m_numDataBytes=%d "
                 "incompatible with block size %d",
                 m_numDataBytes, m_nBlockSize);
        return Fail();
    }

    m_nCenterX = ReadInt32();
    m_nCenterY = ReadInt32();
    m_nFirstCoordBlock = ReadInt32();
    m_nLastCoordBlock = ReadInt32();

    // Bytes after the data are not part of any object.
    m_nSizeUsed = m_numDataBytes + MAP_OBJECT_HEADER_SIZE;

    m_nCurObjectOffset = -1;
    m_nCurObjectId = -1;
    m_nCurObjectType = -1;
    m_nMinX = TAB_INT_COORD_LIMIT;
    m_nMinY = TAB_INT_COORD_LIMIT;
    m_nMaxX = -TAB_INT_COORD_LIMIT;
    m_nMaxY = -TAB_INT_COORD_LIMIT;
    m_bLockCenter = false;
    return 0;
}

int TABMAPObjectBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                    int nFileOffset)
{
    if (TABRawBinBlock::InitNewBlock(fpSrc, nBlockSize, nFileOffset) != 0)
        return -1;

    m_numDataBytes = 0;
    m_nFirstCoordBlock = 0;
    m_nLastCoordBlock = 0;
    m_nCenterX = 0;
    m_nCenterY = 0;
    m_nMinX = TAB_INT_COORD_LIMIT;
    m_nMinY = TAB_INT_COORD_LIMIT;
    m_nMaxX = -TAB_INT_COORD_LIMIT;
    m_nMaxY = -TAB_INT_COORD_LIMIT;
    m_nCurObjectOffset = -1;
    m_nCurObjectId = -1;
    m_nCurObjectType = -1;

    if (m_eAccess != TABRead && nFileOffset != 0)
    {
        GotoByteInBlock(0x000);
        if (WriteInt16(TABMAP_OBJECT_BLOCK) != 0 || WriteInt16(0) != 0 ||
            WriteInt32(0) != 0 || WriteInt32(0) != 0 || WriteInt32(0) != 0 ||
            WriteInt32(0) != 0)
            return -1;
    }
    return 0;
}

int TABMAPObjectBlock::CommitToFile()
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABMAPObjectBlock::CommitToFile(): Block has not been "
                 "initialized yet!");
        return -1;
    }
    if (!m_bModified)
        return 0;

    m_numDataBytes = m_nSizeUsed - MAP_OBJECT_HEADER_SIZE;
    const int nSavedPos = m_nCurPos;
    GotoByteInBlock(0x000);
    if (WriteInt16(TABMAP_OBJECT_BLOCK) != 0 ||
        WriteInt16(static_cast<int16_t>(m_numDataBytes)) != 0 ||
        WriteInt32(m_nCenterX) != 0 || WriteInt32(m_nCenterY) != 0 ||
        WriteInt32(m_nFirstCoordBlock) != 0 ||
        WriteInt32(m_nLastCoordBlock) != 0)
        return -1;
    m_nCurPos = nSavedPos;
    return TABRawBinBlock::CommitToFile();
}

/************************************************************************/
/*                              Iteration                               */
/************************************************************************/

void TABMAPObjectBlock::Rewind()
{
    m_nCurObjectId = -1;
    m_nCurObjectOffset = -1;
    m_nCurObjectType = -1;
}

int TABMAPObjectBlock::StepToNextObject(TABMAPHeaderBlock *poHeader)
{
    if (poHeader == nullptr)
        return -1;
    for (;;)
    {
        if (m_nCurObjectId == -1)
        {
            m_nCurObjectOffset = MAP_OBJECT_HEADER_SIZE;
        }
        else
        {
            const int nSize = poHeader->ObjectRecordSize(m_nCurObjectType);
            // A zero size would never move on.
            if (nSize <= 0)
            {
                Rewind();
                m_nCurObjectOffset = -1;
                return -1;
            }
            m_nCurObjectOffset += nSize;
        }

        if (m_nCurObjectOffset + 5 >= m_numDataBytes + MAP_OBJECT_HEADER_SIZE)
        {
            m_nCurObjectId = -1;
            m_nCurObjectOffset = -1;
            m_nCurObjectType = -1;
            return -1;
        }

        GotoByteInBlock(m_nCurObjectOffset);
        int nType = ReadByte();
        if (nType > 0 && !TABIsObjectTypeCode(nType))
        {
            QOXError(QE_Warning,
                     static_cast<QOXErrorNum>(501),
                     "Unsupported object type %d (0x%2.2x).  Feature will be "
                     "returned with NONE geometry.",
                     nType, nType);
            nType = 0;
        }
        m_nCurObjectType = nType;
        if (nType <= 0 || nType >= TAB_GEOM_MAX_TYPE)
        {
            m_nCurObjectId = -1;
            m_nCurObjectOffset = -1;
            m_nCurObjectType = -1;
            return -1;
        }

        m_nCurObjectId = ReadInt32();
        if ((static_cast<uint32_t>(m_nCurObjectId) & 0xC0000000U) != 0)
        {
            // Deleted (or otherwise flagged) records are passed over; the
            // id must not stay -1, which would restart at the first
            // record.
            if (m_nCurObjectId == -1)
                m_nCurObjectId = -2;
            continue;
        }
        return m_nCurObjectId;
    }
}

TABMAPObjHdr *TABMAPObjectBlock::GetNextObject(TABMAPHeaderBlock *poHeader)
{
    if (StepToNextObject(poHeader) == -1)
        return nullptr;
    TABMAPObjHdr *poObj = TABMAPObjHdr::NewObj(m_nCurObjectType, m_nCurObjectId);
    if (poObj == nullptr)
        return nullptr;
    // Positioned after the type and id.
    GotoByteInBlock(m_nCurObjectOffset + 5);
    if (poObj->ReadObj(this) != 0)
    {
        delete poObj;
        return nullptr;
    }
    return poObj;
}

/************************************************************************/
/*                               Writing                                */
/************************************************************************/

void TABMAPObjectBlock::UpdateCenter()
{
    if (m_bLockCenter)
        return;
    m_nCenterX = static_cast<int32_t>(
        (static_cast<int64_t>(m_nMinX) + m_nMaxX) / 2);
    m_nCenterY = static_cast<int32_t>(
        (static_cast<int64_t>(m_nMinY) + m_nMaxY) / 2);
}

void TABMAPObjectBlock::RefreshMBR(int32_t nX, int32_t nY)
{
    m_nMinX = std::min(m_nMinX, nX);
    m_nMaxX = std::max(m_nMaxX, nX);
    m_nMinY = std::min(m_nMinY, nY);
    m_nMaxY = std::max(m_nMaxY, nY);
    UpdateCenter();
}

void TABMAPObjectBlock::SetMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                               int32_t nYMax)
{
    m_nMinX = nXMin;
    m_nMinY = nYMin;
    m_nMaxX = nXMax;
    m_nMaxY = nYMax;
    UpdateCenter();
}

void TABMAPObjectBlock::GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                               int32_t &nYMax) const
{
    nXMin = m_nMinX;
    nYMin = m_nMinY;
    nXMax = m_nMaxX;
    nYMax = m_nMaxY;
}

void TABMAPObjectBlock::CopyCenterFrom(TABMAPObjectBlock *poOther)
{
    poOther->GetCenter(m_nCenterX, m_nCenterY);
    m_bLockCenter = true;
}

void TABMAPObjectBlock::RecordCoordBlock(int32_t nCoordBlockAddress)
{
    m_nLastCoordBlock = nCoordBlockAddress;
    if (m_nFirstCoordBlock == 0)
        m_nFirstCoordBlock = nCoordBlockAddress;
    m_bModified = true;
}

int TABMAPObjectBlock::ReadIntCoord(bool bCompressed, int32_t &nX,
                                    int32_t &nY)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (bCompressed)
    {
        nX = ReadInt16();
        nY = ReadInt16();
        TABAddClamped(nX, m_nCenterX);
        TABAddClamped(nY, m_nCenterY);
    }
    else
    {
        nX = ReadInt32();
        nY = ReadInt32();
    }
    return QOXGetErrorCounter() != nErrors ? -1 : 0;
}

int TABMAPObjectBlock::WriteIntCoord(int32_t nX, int32_t nY, bool bCompressed)
{
    if (bCompressed)
    {
        if (WriteInt16(static_cast<int16_t>(static_cast<uint32_t>(nX - m_nCenterX))) != 0 ||
            WriteInt16(static_cast<int16_t>(static_cast<uint32_t>(nY - m_nCenterY))) != 0)
            return -1;
        return 0;
    }
    if (WriteInt32(nX) != 0 || WriteInt32(nY) != 0)
        return -1;
    return 0;
}

int TABMAPObjectBlock::WriteIntMBR(int32_t nXMin, int32_t nYMin,
                                   int32_t nXMax, int32_t nYMax,
                                   bool bCompressed)
{
    if (WriteIntCoord(std::min(nXMin, nXMax), std::min(nYMin, nYMax),
                      bCompressed) != 0 ||
        WriteIntCoord(std::max(nXMin, nXMax), std::max(nYMin, nYMax),
                      bCompressed) != 0)
        return -1;
    return 0;
}

int TABMAPObjectBlock::PrepareNewObject(TABMAPObjHdr *poObjHdr)
{
    if (poObjHdr->m_nType == TAB_GEOM_NONE)
        return 0;

    RefreshMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY);
    RefreshMBR(poObjHdr->m_nMaxX, poObjHdr->m_nMaxY);

    const int nStartAddress = GetFreeSpaceAddress();
    if (nStartAddress < 0)
        return -1;

    // Moving keeps the rectangle and the centre lock.
    const int32_t nMinX = m_nMinX, nMinY = m_nMinY, nMaxX = m_nMaxX,
                  nMaxY = m_nMaxY;
    const bool bLock = m_bLockCenter;
    if (GotoByteInFile(nStartAddress) != 0)
        return -1;
    m_nMinX = nMinX;
    m_nMinY = nMinY;
    m_nMaxX = nMaxX;
    m_nMaxY = nMaxY;
    m_bLockCenter = bLock;
    UpdateCenter();

    m_nCurObjectOffset = nStartAddress - GetStartAddress();
    m_nCurObjectType = poObjHdr->m_nType;
    m_nCurObjectId = poObjHdr->m_nId;
    return nStartAddress;
}

int TABMAPObjectBlock::CommitNewObject(TABMAPObjHdr *poObjHdr)
{
    if (poObjHdr->m_nType == TAB_GEOM_NONE)
        return 0;
    if (GotoByteInBlock(m_nCurObjectOffset) != 0)
        return -1;
    const int nStatus = poObjHdr->WriteObj(this);
    if (nStatus == 0)
        m_numDataBytes = m_nSizeUsed - MAP_OBJECT_HEADER_SIZE;
    return nStatus;
}

void TABMAPObjectBlock::ClearObjects()
{
    GotoByteInBlock(MAP_OBJECT_HEADER_SIZE);
    WriteZeros(m_nBlockSize - MAP_OBJECT_HEADER_SIZE);
    GotoByteInBlock(MAP_OBJECT_HEADER_SIZE);
    m_nSizeUsed = MAP_OBJECT_HEADER_SIZE;
    m_bModified = true;
}

/************************************************************************/
/*                             TABMAPObjHdr                             */
/************************************************************************/

TABMAPObjHdr::~TABMAPObjHdr() = default;

TABMAPObjHdr *TABMAPObjHdr::NewObj(int nNewObjType, int32_t nId)
{
    TABMAPObjHdr *poObj = nullptr;
    switch (nNewObjType)
    {
        case TAB_GEOM_NONE:
            poObj = new TABMAPObjNone;
            break;
        case TAB_GEOM_SYMBOL_C:
        case TAB_GEOM_SYMBOL:
            poObj = new TABMAPObjPoint;
            break;
        case TAB_GEOM_FONTSYMBOL_C:
        case TAB_GEOM_FONTSYMBOL:
            poObj = new TABMAPObjFontPoint;
            break;
        case TAB_GEOM_CUSTOMSYMBOL_C:
        case TAB_GEOM_CUSTOMSYMBOL:
            poObj = new TABMAPObjCustomPoint;
            break;
        case TAB_GEOM_LINE_C:
        case TAB_GEOM_LINE:
            poObj = new TABMAPObjLine;
            break;
        case TAB_GEOM_PLINE_C:
        case TAB_GEOM_PLINE:
        case TAB_GEOM_REGION_C:
        case TAB_GEOM_REGION:
        case TAB_GEOM_MULTIPLINE_C:
        case TAB_GEOM_MULTIPLINE:
        case TAB_GEOM_V450_REGION_C:
        case TAB_GEOM_V450_REGION:
        case TAB_GEOM_V450_MULTIPLINE_C:
        case TAB_GEOM_V450_MULTIPLINE:
        case TAB_GEOM_V800_REGION_C:
        case TAB_GEOM_V800_REGION:
        case TAB_GEOM_V800_MULTIPLINE_C:
        case TAB_GEOM_V800_MULTIPLINE:
            poObj = new TABMAPObjPLine;
            break;
        case TAB_GEOM_ARC_C:
        case TAB_GEOM_ARC:
            poObj = new TABMAPObjArc;
            break;
        case TAB_GEOM_RECT_C:
        case TAB_GEOM_RECT:
        case TAB_GEOM_ROUNDRECT_C:
        case TAB_GEOM_ROUNDRECT:
        case TAB_GEOM_ELLIPSE_C:
        case TAB_GEOM_ELLIPSE:
            poObj = new TABMAPObjRectEllipse;
            break;
        case TAB_GEOM_TEXT_C:
        case TAB_GEOM_TEXT:
            poObj = new TABMAPObjText;
            break;
        case TAB_GEOM_MULTIPOINT_C:
        case TAB_GEOM_MULTIPOINT:
        case TAB_GEOM_V800_MULTIPOINT_C:
        case TAB_GEOM_V800_MULTIPOINT:
            poObj = new TABMAPObjMultiPoint;
            break;
        case TAB_GEOM_COLLECTION_C:
        case TAB_GEOM_COLLECTION:
        case TAB_GEOM_V800_COLLECTION_C:
        case TAB_GEOM_V800_COLLECTION:
            poObj = new TABMAPObjCollection;
            break;
        default:
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABMAPObjHdr::NewObj(): Unsupported object type %d",
                     nNewObjType);
            return nullptr;
    }
    poObj->m_nType = nNewObjType;
    poObj->m_nId = nId;
    poObj->m_nMinX = 0;
    poObj->m_nMinY = 0;
    poObj->m_nMaxX = 0;
    poObj->m_nMaxY = 0;
    return poObj;
}

void TABMAPObjHdr::SetMBR(int32_t nMinX, int32_t nMinY, int32_t nMaxX,
                          int32_t nMaxY)
{
    m_nMinX = std::min(nMinX, nMaxX);
    m_nMinY = std::min(nMinY, nMaxY);
    m_nMaxX = std::max(nMinX, nMaxX);
    m_nMaxY = std::max(nMinY, nMaxY);
}

int TABMAPObjHdr::WriteObjTypeAndId(TABMAPObjectBlock *poObjBlock)
{
    if (poObjBlock->WriteByte(static_cast<uint8_t>(m_nType)) != 0)
        return -1;
    return poObjBlock->WriteInt32(m_nId);
}

namespace
{
/* Failures of the reads of a record are counted, not returned one by
 * one. */
class ReadGuard
{
    uint32_t m_nErrors;

  public:
    ReadGuard() : m_nErrors(QOXGetErrorCounter())
    {
    }
    bool Failed() const
    {
        return QOXGetErrorCounter() != m_nErrors &&
               QOXGetLastErrorType() == QE_Failure;
    }
};

int32_t ReadOriginRelative(TABMAPObjectBlock *poBlock, bool bCompressed,
                           int32_t nOrigin)
{
    if (!bCompressed)
        return poBlock->ReadInt32();
    int32_t n = poBlock->ReadInt16();
    TABAddClamped(n, nOrigin);
    return n;
}

int WriteOriginRelative(TABMAPObjectBlock *poBlock, bool bCompressed,
                        int32_t nValue, int32_t nOrigin)
{
    if (!bCompressed)
        return poBlock->WriteInt32(nValue);
    return poBlock->WriteInt16(TABDiffToInt16(nValue, nOrigin));
}
}  // namespace

/* -------------------------------- Point ------------------------------- */

int TABMAPObjPoint::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    poObjBlock->ReadIntCoord(IsCompressedType(), m_nX, m_nY);
    m_nSymbolId = poObjBlock->ReadByte();
    SetMBR(m_nX, m_nY, m_nX, m_nY);
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjPoint::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0 ||
        poObjBlock->WriteIntCoord(m_nX, m_nY, IsCompressedType()) != 0 ||
        poObjBlock->WriteByte(m_nSymbolId) != 0)
        return -1;
    return 0;
}

int TABMAPObjFontPoint::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nSymbolId = poObjBlock->ReadByte();
    m_nPointSize = poObjBlock->ReadByte();
    m_nFontStyle = poObjBlock->ReadInt16();
    m_nR = poObjBlock->ReadByte();
    m_nG = poObjBlock->ReadByte();
    m_nB = poObjBlock->ReadByte();
    poObjBlock->ReadByte();
    poObjBlock->ReadByte();
    poObjBlock->ReadByte();
    m_nAngle = poObjBlock->ReadInt16();
    poObjBlock->ReadIntCoord(IsCompressedType(), m_nX, m_nY);
    m_nFontId = poObjBlock->ReadByte();
    SetMBR(m_nX, m_nY, m_nX, m_nY);
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjFontPoint::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0 ||
        poObjBlock->WriteByte(m_nSymbolId) != 0 ||
        poObjBlock->WriteByte(m_nPointSize) != 0 ||
        poObjBlock->WriteInt16(m_nFontStyle) != 0 ||
        poObjBlock->WriteByte(m_nR) != 0 || poObjBlock->WriteByte(m_nG) != 0 ||
        poObjBlock->WriteByte(m_nB) != 0 || poObjBlock->WriteZeros(3) != 0 ||
        poObjBlock->WriteInt16(m_nAngle) != 0 ||
        poObjBlock->WriteIntCoord(m_nX, m_nY, IsCompressedType()) != 0 ||
        poObjBlock->WriteByte(m_nFontId) != 0)
        return -1;
    return 0;
}

int TABMAPObjCustomPoint::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nUnknown_ = poObjBlock->ReadByte();
    m_nCustomStyle = poObjBlock->ReadByte();
    poObjBlock->ReadIntCoord(IsCompressedType(), m_nX, m_nY);
    m_nSymbolId = poObjBlock->ReadByte();
    m_nFontId = poObjBlock->ReadByte();
    SetMBR(m_nX, m_nY, m_nX, m_nY);
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjCustomPoint::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0 ||
        poObjBlock->WriteByte(m_nUnknown_) != 0 ||
        poObjBlock->WriteByte(m_nCustomStyle) != 0 ||
        poObjBlock->WriteIntCoord(m_nX, m_nY, IsCompressedType()) != 0 ||
        poObjBlock->WriteByte(m_nSymbolId) != 0 ||
        poObjBlock->WriteByte(m_nFontId) != 0)
        return -1;
    return 0;
}

/* -------------------------------- Line -------------------------------- */

int TABMAPObjLine::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    poObjBlock->ReadIntCoord(IsCompressedType(), m_nX1, m_nY1);
    poObjBlock->ReadIntCoord(IsCompressedType(), m_nX2, m_nY2);
    m_nPenId = poObjBlock->ReadByte();
    SetMBR(m_nX1, m_nY1, m_nX2, m_nY2);
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjLine::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0 ||
        poObjBlock->WriteIntCoord(m_nX1, m_nY1, IsCompressedType()) != 0 ||
        poObjBlock->WriteIntCoord(m_nX2, m_nY2, IsCompressedType()) != 0 ||
        poObjBlock->WriteByte(m_nPenId) != 0)
        return -1;
    return 0;
}

/* ------------------------- Polylines and regions ---------------------- */

namespace
{
bool IsRegionType(int nType)
{
    return nType == TAB_GEOM_REGION_C || nType == TAB_GEOM_REGION ||
           nType == TAB_GEOM_V450_REGION_C || nType == TAB_GEOM_V450_REGION ||
           nType == TAB_GEOM_V800_REGION_C || nType == TAB_GEOM_V800_REGION;
}
}  // namespace

int TABMAPObjPLine::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nCoordBlockPtr = poObjBlock->ReadInt32();
    const uint32_t nStoredSize = static_cast<uint32_t>(poObjBlock->ReadInt32());
    m_bSmooth = (nStoredSize & 0x80000000U) != 0;
    m_nCoordDataSize = static_cast<int32_t>(nStoredSize & 0x7FFFFFFFU);

    if (m_nType == TAB_GEOM_PLINE_C || m_nType == TAB_GEOM_PLINE)
    {
        m_numLineSections = 1;
    }
    else if (IsV800Type(m_nType))
    {
        m_numLineSections = poObjBlock->ReadInt32();
        poObjBlock->GotoByteRel(33);
    }
    else
    {
        m_numLineSections = poObjBlock->ReadInt16();
    }
    if (m_numLineSections < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "Invalid numLineSections");
        return -1;
    }

    if (IsCompressedType())
    {
        int32_t nLabelX = poObjBlock->ReadInt16();
        int32_t nLabelY = poObjBlock->ReadInt16();
        m_nComprOrgX = poObjBlock->ReadInt32();
        m_nComprOrgY = poObjBlock->ReadInt32();
        TABAddClamped(nLabelX, m_nComprOrgX);
        TABAddClamped(nLabelY, m_nComprOrgY);
        m_nLabelX = nLabelX;
        m_nLabelY = nLabelY;
        m_nMinX = ReadOriginRelative(poObjBlock, true, m_nComprOrgX);
        m_nMinY = ReadOriginRelative(poObjBlock, true, m_nComprOrgY);
        m_nMaxX = ReadOriginRelative(poObjBlock, true, m_nComprOrgX);
        m_nMaxY = ReadOriginRelative(poObjBlock, true, m_nComprOrgY);
    }
    else
    {
        m_nLabelX = poObjBlock->ReadInt32();
        m_nLabelY = poObjBlock->ReadInt32();
        m_nMinX = poObjBlock->ReadInt32();
        m_nMinY = poObjBlock->ReadInt32();
        m_nMaxX = poObjBlock->ReadInt32();
        m_nMaxY = poObjBlock->ReadInt32();
        m_nComprOrgX = static_cast<int32_t>(
            (static_cast<int64_t>(m_nMinX) + m_nMaxX) / 2);
        m_nComprOrgY = static_cast<int32_t>(
            (static_cast<int64_t>(m_nMinY) + m_nMaxY) / 2);
    }

    m_nPenId = poObjBlock->ReadByte();
    if (IsRegionType(m_nType))
        m_nBrushId = poObjBlock->ReadByte();
    else
        m_nBrushId = 0;
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjPLine::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0)
        return -1;
    uint32_t nStoredSize = static_cast<uint32_t>(m_nCoordDataSize) & 0x7FFFFFFFU;
    if (m_bSmooth)
        nStoredSize |= 0x80000000U;
    int nStatus = 0;
    nStatus |= poObjBlock->WriteInt32(m_nCoordBlockPtr);
    nStatus |= poObjBlock->WriteInt32(static_cast<int32_t>(nStoredSize));

    if (m_nType == TAB_GEOM_PLINE_C || m_nType == TAB_GEOM_PLINE)
    {
        // One section, no count.
    }
    else if (IsV800Type(m_nType))
    {
        nStatus |= poObjBlock->WriteInt32(m_numLineSections);
        nStatus |= poObjBlock->WriteZeros(33);
    }
    else
    {
        nStatus |= poObjBlock->WriteInt16(
            static_cast<int16_t>(m_numLineSections));
    }

    const bool bCompr = IsCompressedType();
    if (bCompr)
    {
        nStatus |= poObjBlock->WriteInt16(TABDiffToInt16(m_nLabelX, m_nComprOrgX));
        nStatus |= poObjBlock->WriteInt16(TABDiffToInt16(m_nLabelY, m_nComprOrgY));
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgX);
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgY);
    }
    else
    {
        nStatus |= poObjBlock->WriteInt32(m_nLabelX);
        nStatus |= poObjBlock->WriteInt32(m_nLabelY);
    }
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinY, m_nComprOrgY);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxY, m_nComprOrgY);
    nStatus |= poObjBlock->WriteByte(m_nPenId);
    if (IsRegionType(m_nType))
        nStatus |= poObjBlock->WriteByte(m_nBrushId);
    return nStatus != 0 ? -1 : 0;
}

/* ---------------------------------- Arc ------------------------------- */

int TABMAPObjArc::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nStartAngle = poObjBlock->ReadInt16();
    m_nEndAngle = poObjBlock->ReadInt16();
    const bool bCompr = IsCompressedType();
    poObjBlock->ReadIntCoord(bCompr, m_nArcEllipseMinX, m_nArcEllipseMinY);
    poObjBlock->ReadIntCoord(bCompr, m_nArcEllipseMaxX, m_nArcEllipseMaxY);
    poObjBlock->ReadIntCoord(bCompr, m_nMinX, m_nMinY);
    poObjBlock->ReadIntCoord(bCompr, m_nMaxX, m_nMaxY);
    m_nPenId = poObjBlock->ReadByte();
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjArc::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    const bool bCompr = IsCompressedType();
    if (WriteObjTypeAndId(poObjBlock) != 0 ||
        poObjBlock->WriteInt16(static_cast<int16_t>(m_nStartAngle)) != 0 ||
        poObjBlock->WriteInt16(static_cast<int16_t>(m_nEndAngle)) != 0 ||
        poObjBlock->WriteIntMBR(m_nArcEllipseMinX, m_nArcEllipseMinY,
                                m_nArcEllipseMaxX, m_nArcEllipseMaxY,
                                bCompr) != 0 ||
        poObjBlock->WriteIntMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY, bCompr) !=
            0 ||
        poObjBlock->WriteByte(m_nPenId) != 0)
        return -1;
    return 0;
}

/* ----------------------- Rectangles and ellipses ---------------------- */

int TABMAPObjRectEllipse::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    if (m_nType == TAB_GEOM_ROUNDRECT_C)
    {
        m_nCornerWidth = poObjBlock->ReadInt16();
        m_nCornerHeight = poObjBlock->ReadInt16();
    }
    else if (m_nType == TAB_GEOM_ROUNDRECT)
    {
        m_nCornerWidth = poObjBlock->ReadInt32();
        m_nCornerHeight = poObjBlock->ReadInt32();
    }
    const bool bCompr = IsCompressedType();
    poObjBlock->ReadIntCoord(bCompr, m_nMinX, m_nMinY);
    poObjBlock->ReadIntCoord(bCompr, m_nMaxX, m_nMaxY);
    m_nPenId = poObjBlock->ReadByte();
    m_nBrushId = poObjBlock->ReadByte();
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjRectEllipse::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0)
        return -1;
    int nStatus = 0;
    if (m_nType == TAB_GEOM_ROUNDRECT_C)
    {
        nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nCornerWidth));
        nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nCornerHeight));
    }
    else if (m_nType == TAB_GEOM_ROUNDRECT)
    {
        nStatus |= poObjBlock->WriteInt32(m_nCornerWidth);
        nStatus |= poObjBlock->WriteInt32(m_nCornerHeight);
    }
    nStatus |= poObjBlock->WriteIntMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY,
                                       IsCompressedType());
    nStatus |= poObjBlock->WriteByte(m_nPenId);
    nStatus |= poObjBlock->WriteByte(m_nBrushId);
    return nStatus != 0 ? -1 : 0;
}

/* --------------------------------- Text ------------------------------- */

int TABMAPObjText::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nCoordBlockPtr = poObjBlock->ReadInt32();
    m_nCoordDataSize = poObjBlock->ReadInt16();
    if (m_nCoordDataSize < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "m_nCoordDataSize < 0");
        return -1;
    }
    m_nTextAlignment = poObjBlock->ReadInt16();
    m_nAngle = poObjBlock->ReadInt16();
    m_nFontStyle = poObjBlock->ReadInt16();
    m_nFGColorR = poObjBlock->ReadByte();
    m_nFGColorG = poObjBlock->ReadByte();
    m_nFGColorB = poObjBlock->ReadByte();
    m_nBGColorR = poObjBlock->ReadByte();
    m_nBGColorG = poObjBlock->ReadByte();
    m_nBGColorB = poObjBlock->ReadByte();
    const bool bCompr = IsCompressedType();
    poObjBlock->ReadIntCoord(bCompr, m_nLineEndX, m_nLineEndY);
    if (bCompr)
        m_nHeight = poObjBlock->ReadInt16();
    else
        m_nHeight = poObjBlock->ReadInt32();
    m_nFontId = poObjBlock->ReadByte();
    poObjBlock->ReadIntCoord(bCompr, m_nMinX, m_nMinY);
    poObjBlock->ReadIntCoord(bCompr, m_nMaxX, m_nMaxY);
    m_nPenId = poObjBlock->ReadByte();
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjText::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0)
        return -1;
    const bool bCompr = IsCompressedType();
    int nStatus = 0;
    nStatus |= poObjBlock->WriteInt32(m_nCoordBlockPtr);
    nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nCoordDataSize));
    nStatus |= poObjBlock->WriteInt16(m_nTextAlignment);
    nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nAngle));
    nStatus |= poObjBlock->WriteInt16(m_nFontStyle);
    nStatus |= poObjBlock->WriteByte(m_nFGColorR);
    nStatus |= poObjBlock->WriteByte(m_nFGColorG);
    nStatus |= poObjBlock->WriteByte(m_nFGColorB);
    nStatus |= poObjBlock->WriteByte(m_nBGColorR);
    nStatus |= poObjBlock->WriteByte(m_nBGColorG);
    nStatus |= poObjBlock->WriteByte(m_nBGColorB);
    nStatus |= poObjBlock->WriteIntCoord(m_nLineEndX, m_nLineEndY, bCompr);
    if (bCompr)
        nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nHeight));
    else
        nStatus |= poObjBlock->WriteInt32(m_nHeight);
    nStatus |= poObjBlock->WriteByte(m_nFontId);
    nStatus |= poObjBlock->WriteIntMBR(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY,
                                       bCompr);
    nStatus |= poObjBlock->WriteByte(m_nPenId);
    return nStatus != 0 ? -1 : 0;
}

/* ------------------------------ Multipoint ---------------------------- */

namespace
{
void ReadLabelOriginMBR(TABMAPObjectBlock *poObjBlock, bool bCompr,
                        int32_t &nLabelX, int32_t &nLabelY,
                        int32_t &nOrgX, int32_t &nOrgY, TABMAPObjHdr *poHdr)
{
    if (bCompr)
    {
        int32_t nLX = poObjBlock->ReadInt16();
        int32_t nLY = poObjBlock->ReadInt16();
        nOrgX = poObjBlock->ReadInt32();
        nOrgY = poObjBlock->ReadInt32();
        TABAddClamped(nLX, nOrgX);
        TABAddClamped(nLY, nOrgY);
        nLabelX = nLX;
        nLabelY = nLY;
        poHdr->m_nMinX = ReadOriginRelative(poObjBlock, true, nOrgX);
        poHdr->m_nMinY = ReadOriginRelative(poObjBlock, true, nOrgY);
        poHdr->m_nMaxX = ReadOriginRelative(poObjBlock, true, nOrgX);
        poHdr->m_nMaxY = ReadOriginRelative(poObjBlock, true, nOrgY);
    }
    else
    {
        nLabelX = poObjBlock->ReadInt32();
        nLabelY = poObjBlock->ReadInt32();
        poHdr->m_nMinX = poObjBlock->ReadInt32();
        poHdr->m_nMinY = poObjBlock->ReadInt32();
        poHdr->m_nMaxX = poObjBlock->ReadInt32();
        poHdr->m_nMaxY = poObjBlock->ReadInt32();
        nOrgX = static_cast<int32_t>(
            (static_cast<int64_t>(poHdr->m_nMinX) + poHdr->m_nMaxX) / 2);
        nOrgY = static_cast<int32_t>(
            (static_cast<int64_t>(poHdr->m_nMinY) + poHdr->m_nMaxY) / 2);
    }
}
}  // namespace

int TABMAPObjMultiPoint::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    m_nCoordBlockPtr = poObjBlock->ReadInt32();
    m_nNumPoints = poObjBlock->ReadInt32();
    const bool bCompr = IsCompressedType();
    const int nPointSize = bCompr ? 4 : 8;
    if (m_nNumPoints < 0 || m_nNumPoints > INT_MAX / nPointSize)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "Invalid m_nNumPoints = %d",
                 m_nNumPoints);
        return -1;
    }
    m_nCoordDataSize = m_nNumPoints * nPointSize;
    poObjBlock->GotoByteRel(15);
    if (IsV800Type(m_nType))
        poObjBlock->GotoByteRel(33);
    m_nSymbolId = poObjBlock->ReadByte();
    poObjBlock->ReadByte();
    ReadLabelOriginMBR(poObjBlock, bCompr, m_nLabelX, m_nLabelY, m_nComprOrgX,
                       m_nComprOrgY, this);
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjMultiPoint::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0)
        return -1;
    const bool bCompr = IsCompressedType();
    int nStatus = 0;
    nStatus |= poObjBlock->WriteInt32(m_nCoordBlockPtr);
    nStatus |= poObjBlock->WriteInt32(m_nNumPoints);
    nStatus |= poObjBlock->WriteZeros(15);
    if (IsV800Type(m_nType))
        nStatus |= poObjBlock->WriteZeros(33);
    nStatus |= poObjBlock->WriteByte(m_nSymbolId);
    nStatus |= poObjBlock->WriteByte(0);
    if (bCompr)
    {
        nStatus |= poObjBlock->WriteInt16(TABDiffToInt16(m_nLabelX, m_nComprOrgX));
        nStatus |= poObjBlock->WriteInt16(TABDiffToInt16(m_nLabelY, m_nComprOrgY));
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgX);
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgY);
    }
    else
    {
        nStatus |= poObjBlock->WriteInt32(m_nLabelX);
        nStatus |= poObjBlock->WriteInt32(m_nLabelY);
    }
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinY, m_nComprOrgY);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxY, m_nComprOrgY);
    return nStatus != 0 ? -1 : 0;
}

/* ------------------------------ Collection ---------------------------- */

int TABMAPObjCollection::ReadObj(TABMAPObjectBlock *poObjBlock)
{
    ReadGuard oGuard;
    const bool bCompr = IsCompressedType();
    const bool bV800 = IsV800Type(m_nType);
    const int nVersion = bV800 ? 800 : 650;

    m_nCoordBlockPtr = poObjBlock->ReadInt32();
    m_nNumMultiPoints = poObjBlock->ReadInt32();
    m_nRegionDataSize = poObjBlock->ReadInt32();
    m_nPolylineDataSize = poObjBlock->ReadInt32();

    if (nVersion < 800)
    {
        m_nNumRegSections = poObjBlock->ReadInt16();
        m_nNumPLineSections = poObjBlock->ReadInt16();
    }
    else
    {
        m_nNumRegSections = poObjBlock->ReadInt32();
        m_nNumPLineSections = poObjBlock->ReadInt32();
    }

    const int nPointSize = bCompr ? 4 : 8;
    if (m_nRegionDataSize < 0 || m_nPolylineDataSize < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "Invalid m_nRegionDataSize");
        return -1;
    }
    if (m_nNumMultiPoints < 0 || m_nNumMultiPoints > INT_MAX / nPointSize)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "Invalid m_nNumMultiPoints");
        return -1;
    }
    m_nMPointDataSize = m_nNumMultiPoints * nPointSize;

    if (m_nNumRegSections < 0 || m_nNumRegSections > INT_MAX / 2 ||
        m_nRegionDataSize < 2 * m_nNumRegSections)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Invalid m_nNumRegSections / m_nRegionDataSize");
        return -1;
    }
    m_nRegionDataSize -= 2 * m_nNumRegSections;
    if (m_nNumPLineSections < 0 || m_nNumPLineSections > INT_MAX / 2 ||
        m_nPolylineDataSize < 2 * m_nNumPLineSections)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Invalid m_nNumPLineSections / m_nPolylineDataSize");
        return -1;
    }
    m_nPolylineDataSize -= 2 * m_nNumPLineSections;

    const int nHdrSize = (bCompr ? 12 : 24) + (bV800 ? 4 : 0);
    const int nMPHdrSize = bCompr ? 12 : 24;
    int64_t nTotal = 0;
    if (m_nNumRegSections > 0)
    {
        nTotal += static_cast<int64_t>(nHdrSize) + m_nRegionDataSize;
        if (nTotal > INT_MAX)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid m_nCoordDataSize / m_nRegionDataSize");
            return -1;
        }
    }
    if (m_nNumPLineSections > 0)
    {
        nTotal += static_cast<int64_t>(nHdrSize) + m_nPolylineDataSize;
        if (nTotal > INT_MAX)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid m_nCoordDataSize / m_nPolylineDataSize");
            return -1;
        }
    }
    if (m_nNumMultiPoints > 0)
    {
        nTotal += static_cast<int64_t>(nMPHdrSize) + m_nMPointDataSize;
        if (nTotal > INT_MAX)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid m_nCoordDataSize / m_nMPointDataSize");
            return -1;
        }
    }
    m_nCoordDataSize = static_cast<int32_t>(nTotal);

    if (bV800)
    {
        const int nByte29 = poObjBlock->ReadByte();
        if (nByte29 != 4)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABMAPObjCollection::ReadObj(): Byte 29 in Collection "
                     "object header not equal to 4 as expected. Value is %d. "
                     "Please report this error to the MITAB list so that "
                     "MITAB can be extended to support this case.",
                     nByte29);
            return -1;
        }
    }
    poObjBlock->GotoByteRel(12 + 3);

    m_nMultiPointSymbolId = poObjBlock->ReadByte();
    poObjBlock->ReadByte();
    m_nRegionPenId = poObjBlock->ReadByte();
    m_nPolylinePenId = poObjBlock->ReadByte();
    m_nRegionBrushId = poObjBlock->ReadByte();

    if (bCompr)
    {
        m_nComprOrgX = poObjBlock->ReadInt32();
        m_nComprOrgY = poObjBlock->ReadInt32();
        m_nMinX = ReadOriginRelative(poObjBlock, true, m_nComprOrgX);
        m_nMinY = ReadOriginRelative(poObjBlock, true, m_nComprOrgY);
        m_nMaxX = ReadOriginRelative(poObjBlock, true, m_nComprOrgX);
        m_nMaxY = ReadOriginRelative(poObjBlock, true, m_nComprOrgY);
    }
    else
    {
        m_nMinX = poObjBlock->ReadInt32();
        m_nMinY = poObjBlock->ReadInt32();
        m_nMaxX = poObjBlock->ReadInt32();
        m_nMaxY = poObjBlock->ReadInt32();
        m_nComprOrgX = static_cast<int32_t>(
            (static_cast<int64_t>(m_nMinX) + m_nMaxX) / 2);
        m_nComprOrgY = static_cast<int32_t>(
            (static_cast<int64_t>(m_nMinY) + m_nMaxY) / 2);
    }
    return oGuard.Failed() ? -1 : 0;
}

int TABMAPObjCollection::WriteObj(TABMAPObjectBlock *poObjBlock)
{
    if (WriteObjTypeAndId(poObjBlock) != 0)
        return -1;
    const bool bCompr = IsCompressedType();
    const bool bV800 = IsV800Type(m_nType);
    int nStatus = 0;
    nStatus |= poObjBlock->WriteInt32(m_nCoordBlockPtr);
    nStatus |= poObjBlock->WriteInt32(m_nNumMultiPoints);
    nStatus |= poObjBlock->WriteInt32(m_nRegionDataSize + 2 * m_nNumRegSections);
    nStatus |=
        poObjBlock->WriteInt32(m_nPolylineDataSize + 2 * m_nNumPLineSections);
    if (!bV800)
    {
        nStatus |= poObjBlock->WriteInt16(static_cast<int16_t>(m_nNumRegSections));
        nStatus |=
            poObjBlock->WriteInt16(static_cast<int16_t>(m_nNumPLineSections));
    }
    else
    {
        nStatus |= poObjBlock->WriteInt32(m_nNumRegSections);
        nStatus |= poObjBlock->WriteInt32(m_nNumPLineSections);
        nStatus |= poObjBlock->WriteByte(4);
    }
    nStatus |= poObjBlock->WriteZeros(12);
    nStatus |= poObjBlock->WriteZeros(3);
    nStatus |= poObjBlock->WriteByte(m_nMultiPointSymbolId);
    nStatus |= poObjBlock->WriteByte(0);
    nStatus |= poObjBlock->WriteByte(m_nRegionPenId);
    nStatus |= poObjBlock->WriteByte(m_nPolylinePenId);
    nStatus |= poObjBlock->WriteByte(m_nRegionBrushId);
    if (bCompr)
    {
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgX);
        nStatus |= poObjBlock->WriteInt32(m_nComprOrgY);
    }
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMinY, m_nComprOrgY);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxX, m_nComprOrgX);
    nStatus |= WriteOriginRelative(poObjBlock, bCompr, m_nMaxY, m_nComprOrgY);
    return nStatus != 0 ? -1 : 0;
}
