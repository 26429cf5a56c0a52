/*
 * filegdbtable_scan.cpp: the parts of the table reader beside row access:
 * rebuilding row positions by scanning the table file when no offset file is
 * used, the ".gdbindexes" descriptions, the spatial index presence test and
 * the extent tests on geometry blobs.
 */
#include "filegdbtable.h"
#include "filegdbtable_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace ZazoRuzoZER
{

static const char *const kSourceFile =
    "zek/zeksf_frmts/zazoruzozer/filegdbtable_scan.cpp";

#define FGDB_REPORT() FileGDBReportCorruption(kSourceFile, __LINE__)

/* ------------------------------------------------------------------------ */
/*      Row scan                                                            */
/* ------------------------------------------------------------------------ */

bool FileGDBTable::IsPlausibleRowAt(vuq_l_offset nOffset,
                                    uint32_t &nFullLength, bool &bDeleted)
{
    bDeleted = false;
    uint8_t abySize[4];
    if (VUQFSeekL(m_fpTable, nOffset, SEEK_SET) != 0 ||
        VUQFReadL(abySize, 4, 1, m_fpTable) != 1)
        return false;
    uint32_t nSize = GetUInt32(abySize);
    const uint64_t nMaxPerRow =
        (m_nFileSize / static_cast<uint64_t>(m_nValidRecordCount)) * 10;
    auto SizeFits = [&](uint32_t n)
    {
        return n >= static_cast<uint32_t>(m_nNullableFieldsSizeInBytes) &&
               n <= m_nFileSize - nOffset && n <= 0x7FFFFFFBU &&
               n <= nMaxPerRow;
    };
    if (!SizeFits(nSize))
    {
        const int32_t nSigned = static_cast<int32_t>(nSize);
        if (nSigned >= 0 || nSigned == INT_MIN)
            return false;
        nSize = static_cast<uint32_t>(-nSigned);
        if (!SizeFits(nSize))
            return false;
        bDeleted = true;
    }
    if (!GrowRowBuffer(nSize))
        return false;
    uint8_t *const pabyBuf = m_pabyBuffer.get();
    const uint32_t nNullBytes =
        static_cast<uint32_t>(m_nNullableFieldsSizeInBytes);
    if (m_nCountNullableFields > 0 &&
        VUQFReadL(pabyBuf, nNullBytes, 1, m_fpTable) != 1)
        return false;

    auto IsNull = [pabyBuf](const FileGDBField *poField, int &iAcc)
    {
        if (!poField->IsNullable())
            return false;
        const int iBit = iAcc++;
        return ((pabyBuf[iBit / 8] >> (iBit % 8)) & 1) != 0;
    };

    uint64_t nRequired = nNullBytes;
    bool bHasVariable = false;
    int iAcc = 0;
    for (const auto &poField : m_apoFields)
    {
        if (IsNull(poField.get(), iAcc))
            continue;
        const int nFixed = FixedSizeOf(poField.get());
        if (nFixed > 0)
            nRequired += nFixed;
        else
        {
            nRequired += 1;
            bHasVariable = true;
        }
        if (nRequired > nSize)
            return false;
    }
    if (!bHasVariable)
    {
        if (nRequired != nSize)
            return false;
        nFullLength = nSize + 4;
        return true;
    }

    if (nSize > nNullBytes &&
        VUQFReadL(pabyBuf + nNullBytes, nSize - nNullBytes, 1, m_fpTable) !=
            1)
        return false;
    const uint8_t *p = pabyBuf + nNullBytes;
    const uint8_t *const pEnd = pabyBuf + nSize;
    iAcc = 0;
    for (const auto &poField : m_apoFields)
    {
        if (IsNull(poField.get(), iAcc))
            continue;
        const int nFixed = FixedSizeOf(poField.get());
        if (nFixed > 0)
        {
            if (static_cast<size_t>(pEnd - p) < static_cast<size_t>(nFixed))
                return false;
            p += nFixed;
            continue;
        }
        uint32_t nLen = 0;
        if (!ReadVarUInt32Quiet(p, pEnd, nLen, true) ||
            nLen > static_cast<size_t>(pEnd - p))
            return false;
        const FileGDBFieldType eType = poField->GetType();
        if (eType == FileGDBFieldType::String ||
            eType == FileGDBFieldType::XML)
        {
            if (memchr(p, 0, nLen) != nullptr ||
                !QOXIsUTF8(reinterpret_cast<const char *>(p),
                           static_cast<int>(nLen)))
                return false;
        }
        p += nLen;
    }
    if (p != pEnd)
        return false;
    nFullLength = static_cast<uint32_t>(p - pabyBuf) + 4;
    return true;
}

bool FileGDBTable::ScanForRows()
{
    if (VUQFSeekL(m_fpTable, 0, SEEK_END) != 0)
        return false;
    m_nFileSize = VUQFTellL(m_fpTable);
    const bool bReportDeleted = QOXTestBool(
        QOXGetConfigOption("ZAZORUZOZER_REPORT_DELETED_FEATURES", "NO"));

    vuq_l_offset nPos;
    if (m_nOffsetFieldDesc == 40)
    {
        nPos = 40 + static_cast<vuq_l_offset>(m_nFieldDescLength);
    }
    else
    {
        nPos = 40;
        uint8_t abyBuf[14];
        if (VUQFSeekL(m_fpTable, 40, SEEK_SET) != 0 ||
            VUQFReadL(abyBuf, 14, 1, m_fpTable) != 1)
            return false;
        const int32_t nFirst = GetInt32(abyBuf);
        const uint32_t nVersion = GetUInt32(abyBuf + 4);
        // A deleted copy of an older field-description section.
        if (nFirst >= -1048575 && nFirst <= -1 &&
            (nVersion == 3 || nVersion == 4) &&
            (abyBuf[8] <= 4 || abyBuf[8] == 9) && abyBuf[9] == 3 &&
            abyBuf[10] == 0 && abyBuf[11] == 0)
        {
            nPos = 40 + static_cast<vuq_l_offset>(-nFirst);
        }
    }

    int nDeleted = 0;
    m_anFeatureOffsets.clear();
    while (nPos < m_nFileSize &&
           m_anFeatureOffsets.size() < static_cast<size_t>(INT_MAX))
    {
        uint32_t nFullLength = 0;
        bool bDeleted = false;
        if (IsPlausibleRowAt(nPos, nFullLength, bDeleted))
        {
            if (!bDeleted)
                m_anFeatureOffsets.push_back(nPos);
            else if (bReportDeleted)
            {
                m_anFeatureOffsets.push_back(nPos |
                                             (static_cast<uint64_t>(1) << 63));
                m_bHasDeletedFeaturesListed = true;
            }
            else
            {
                m_anFeatureOffsets.push_back(0);
                nDeleted++;
            }
            nPos += nFullLength;
        }
        else
        {
            nPos++;
        }
    }

    m_nTotalRecordCount = static_cast<int>(m_anFeatureOffsets.size());
    if (m_nValidRecordCount < m_nTotalRecordCount - nDeleted)
    {
        if (!m_bHasDeletedFeaturesListed)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "More features found (%d) than declared number of valid "
                     "features (%d). So deleted features will likely be "
                     "reported.",
                     m_nTotalRecordCount - nDeleted, m_nValidRecordCount);
        }
        m_nValidRecordCount = m_nTotalRecordCount - nDeleted;
    }
    return m_nTotalRecordCount > 0;
}

/* ------------------------------------------------------------------------ */
/*      Index descriptions                                                  */
/* ------------------------------------------------------------------------ */

int FileGDBTable::GetIndexCount()
{
    if (m_bHasReadGDBIndexes)
        return static_cast<int>(m_apoIndexes.size());
    m_bHasReadGDBIndexes = true;

    const std::string osPath =
        QOXResetExtension(m_osFilename.c_str(), "gdbindexes");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
    {
        VUQStatRecord sStat;
        if (VUQStatExL(osPath.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) != 0)
            return 0;
        FGDB_REPORT();
        return 0;
    }
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nSize = VUQFTellL(fp);
    if (nSize > 1024 * 1024 || nSize < 4)
    {
        VUQFCloseL(fp);
        FGDB_REPORT();
        return 0;
    }
    std::vector<uint8_t> abyData(static_cast<size_t>(nSize));
    VUQFSeekL(fp, 0, SEEK_SET);
    const bool bRead = VUQFReadL(abyData.data(), abyData.size(), 1, fp) == 1;
    VUQFCloseL(fp);
    if (!bRead)
    {
        FGDB_REPORT();
        return 0;
    }

    const uint8_t *p = abyData.data();
    const uint8_t *const pEnd = p + abyData.size();
    const uint32_t nCount = GetUInt32(p);
    p += 4;
    if (nCount == 0x03859813U)
    {
        QOXDebug("ZazoRuzoZER", ".gdbindexes v9 not handled yet");
        return 0;
    }
    if (nCount >= static_cast<uint32_t>(GetFieldCount() + 1) * 10)
    {
        FGDB_REPORT();
        return 0;
    }
    for (uint32_t i = 0; i < nCount; i++)
    {
        if (pEnd - p < 4)
        {
            FGDB_REPORT();
            return 0;
        }
        const uint32_t nNameLen = GetUInt32(p);
        p += 4;
        if (nNameLen > 1024 ||
            static_cast<size_t>(pEnd - p) < 2U * nNameLen + 12 + 4)
        {
            FGDB_REPORT();
            return 0;
        }
        const std::string osName =
            FileGDBReadUTF16String(p, static_cast<int>(nNameLen));
        p += 2 * nNameLen + 12;
        const uint32_t nExprLen = GetUInt32(p);
        p += 4;
        if (nExprLen > 1024 ||
            static_cast<size_t>(pEnd - p) < 2U * nExprLen + 2)
        {
            FGDB_REPORT();
            return 0;
        }
        const std::string osExpr =
            FileGDBReadUTF16String(p, static_cast<int>(nExprLen));
        p += 2 * nExprLen + 2;

        auto poIndex = std::make_unique<FileGDBIndex>();
        poIndex->m_osIndexName = osName;
        poIndex->m_osExpression = osExpr;
        FileGDBIndex *poIndexRaw = poIndex.get();
        m_apoIndexes.push_back(std::move(poIndex));

        if (osExpr != m_osObjectIdColName)
        {
            const int iField = GetFieldIndex(osExpr.c_str());
            if (iField < 0)
            {
                QOXDebug("ZazoRuzoZER",
                         "Index defined for field %s that does not exist",
                         osExpr.c_str());
            }
            else if (m_apoFields[iField]->m_poIndex != nullptr)
            {
                QOXDebug("ZazoRuzoZER",
                         "There is already one index defined for field %s",
                         osExpr.c_str());
            }
            else
            {
                m_apoFields[iField]->m_poIndex = poIndexRaw;
            }
        }
    }
    return static_cast<int>(m_apoIndexes.size());
}

bool FileGDBTable::HasSpatialIndex()
{
    if (m_nHasSpatialIndex < 0)
    {
        const std::string osPath =
            QOXResetExtension(m_osFilename.c_str(), "spx");
        VUQStatRecord sStat;
        m_nHasSpatialIndex =
            VUQStatExL(osPath.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) == 0;
    }
    return m_nHasSpatialIndex != 0;
}

/* ------------------------------------------------------------------------ */
/*      Extent tests                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

/* (dfValue - dfOrigin) * dfScale + 0.5 as an unsigned 64-bit value,
 * saturated at both ends (a negative or NaN difference gives 0). */
uint64_t ToIntegerSpace(double dfValue, double dfOrigin, double dfScale)
{
    const double dfVal = (dfValue - dfOrigin) * dfScale + 0.5;
    if (!(dfVal >= 0.0))
        return 0;
    if (dfVal >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(dfVal);
}

enum class BlobKind
{
    Point,
    MultiVertex,
    Other
};

/* Kind of a geometry type word, with the number of varints between the
 * point count and the stored extent. */
BlobKind KindOfBlob(uint32_t nGeomType, int &nToSkip)
{
    nToSkip = 0;
    switch (nGeomType & 0xFF)
    {
        case 1:
        case 9:
        case 11:
        case 21:
        case 52:
            return BlobKind::Point;
        case 3:
        case 5:
        case 10:
        case 13:
        case 15:
        case 19:
        case 23:
        case 25:
            nToSkip = 1;
            return BlobKind::MultiVertex;
        case 8:
        case 18:
        case 20:
        case 28:
            return BlobKind::MultiVertex;
        case 31:
        case 32:
        case 54:
            nToSkip = 2;
            return BlobKind::MultiVertex;
        case 50:
        case 51:
            nToSkip = (nGeomType & 0x20000000U) ? 2 : 1;
            return BlobKind::MultiVertex;
        default:
            return BlobKind::Other;
    }
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

void FileGDBTable::SetFilterEnvelope(const ZEKEnvelope *psFilterEnvelope)
{
    if (psFilterEnvelope == nullptr || m_iGeomField < 0)
    {
        m_nFilterXMin = 0;
        m_nFilterXMax = 0;
        m_nFilterYMin = 0;
        m_nFilterYMax = 0;
        return;
    }
    const auto *poGeomField =
        static_cast<const FileGDBGeomField *>(m_apoFields[m_iGeomField].get());
    const double dfXOrigin = poGeomField->GetXOrigin();
    const double dfYOrigin = poGeomField->GetYOrigin();
    const double dfScale = poGeomField->GetXYScale();
    const double dfTwoPow64 = 18446744073709551616.0;

    m_nFilterXMin = psFilterEnvelope->MinX < dfXOrigin
                        ? 0
                        : ToIntegerSpace(psFilterEnvelope->MinX, dfXOrigin,
                                         dfScale);
    m_nFilterXMax = (psFilterEnvelope->MaxX - dfXOrigin) >= dfTwoPow64 / dfScale
                        ? UINT64_MAX
                        : ToIntegerSpace(psFilterEnvelope->MaxX, dfXOrigin,
                                         dfScale);
    m_nFilterYMin = psFilterEnvelope->MinY < dfYOrigin
                        ? 0
                        : ToIntegerSpace(psFilterEnvelope->MinY, dfYOrigin,
                                         dfScale);
    m_nFilterYMax = (psFilterEnvelope->MaxY - dfYOrigin) >= dfTwoPow64 / dfScale
                        ? UINT64_MAX
                        : ToIntegerSpace(psFilterEnvelope->MaxY, dfYOrigin,
                                         dfScale);
}

bool FileGDBTable::BlobIntersectsFilterEnvelope(const ZEKField *psField)
{
    const uint8_t *p = psField->Binary.paData;
    const uint8_t *const pEnd = p + psField->Binary.nCount;
    uint32_t nGeomType = 0;
    if (!ReadVarUInt32Quiet(p, pEnd, nGeomType, true))
    {
        FGDB_REPORT();
        return true;
    }
    int nToSkip = 0;
    const BlobKind eKind = KindOfBlob(nGeomType, nToSkip);
    if (eKind == BlobKind::Other)
        return true;
    if (eKind == BlobKind::Point)
    {
        uint64_t nX = 0, nY = 0;
        if (!ReadVarUInt64(p, pEnd, nX) || !ReadVarUInt64(p, pEnd, nY))
        {
            FGDB_REPORT();
            return true;
        }
        nX -= 1;
        nY -= 1;
        return nX >= m_nFilterXMin && nX <= m_nFilterXMax &&
               nY >= m_nFilterYMin && nY <= m_nFilterYMax;
    }
    uint32_t nPoints = 0;
    if (!ReadVarUInt32Quiet(p, pEnd, nPoints, true))
    {
        FGDB_REPORT();
        return true;
    }
    if (nPoints == 0)
        return true;
    uint64_t anVals[4] = {0, 0, 0, 0};
    for (int i = 0; i < nToSkip; i++)
    {
        uint64_t nDummy;
        if (!ReadVarUInt64(p, pEnd, nDummy))
        {
            FGDB_REPORT();
            return true;
        }
    }
    for (auto &nVal : anVals)
    {
        if (!ReadVarUInt64(p, pEnd, nVal))
        {
            FGDB_REPORT();
            return true;
        }
    }
    if (anVals[0] > m_nFilterXMax || anVals[1] > m_nFilterYMax ||
        SaturatingAdd(anVals[0], anVals[2]) < m_nFilterXMin ||
        SaturatingAdd(anVals[1], anVals[3]) < m_nFilterYMin)
        return false;
    return true;
}

bool FileGDBTable::GetBlobExtent(const ZEKField *psField,
                                 ZEKEnvelope *psOutEnv)
{
    if (m_iGeomField < 0)
        return false;
    const auto *poGeomField =
        static_cast<const FileGDBGeomField *>(m_apoFields[m_iGeomField].get());
    const double dfXOrigin = poGeomField->GetXOrigin();
    const double dfYOrigin = poGeomField->GetYOrigin();
    const double dfScale = poGeomField->GetXYScale();

    const uint8_t *p = psField->Binary.paData;
    const uint8_t *const pEnd = p + psField->Binary.nCount;
    uint32_t nGeomType = 0;
    if (!ReadVarUInt32Quiet(p, pEnd, nGeomType, true))
    {
        FGDB_REPORT();
        return false;
    }
    int nToSkip = 0;
    const BlobKind eKind = KindOfBlob(nGeomType, nToSkip);
    if (eKind == BlobKind::Other)
        return false;
    if (eKind == BlobKind::Point)
    {
        uint64_t nX = 0, nY = 0;
        if (!ReadVarUInt64(p, pEnd, nX) || !ReadVarUInt64(p, pEnd, nY))
        {
            FGDB_REPORT();
            return false;
        }
        psOutEnv->MinX = static_cast<double>(nX - 1) / dfScale + dfXOrigin;
        psOutEnv->MaxX = psOutEnv->MinX;
        psOutEnv->MinY = static_cast<double>(nY - 1) / dfScale + dfYOrigin;
        psOutEnv->MaxY = psOutEnv->MinY;
        return true;
    }
    uint32_t nPoints = 0;
    if (!ReadVarUInt32Quiet(p, pEnd, nPoints, true))
    {
        FGDB_REPORT();
        return false;
    }
    if (nPoints == 0)
        return true;
    for (int i = 0; i < nToSkip; i++)
    {
        uint64_t nDummy;
        if (!ReadVarUInt64(p, pEnd, nDummy))
        {
            FGDB_REPORT();
            return false;
        }
    }
    uint64_t anVals[4] = {0, 0, 0, 0};
    for (auto &nVal : anVals)
    {
        if (!ReadVarUInt64(p, pEnd, nVal))
        {
            FGDB_REPORT();
            return false;
        }
    }
    psOutEnv->MinX = static_cast<double>(anVals[0]) / dfScale + dfXOrigin;
    psOutEnv->MinY = static_cast<double>(anVals[1]) / dfScale + dfYOrigin;
    psOutEnv->MaxX =
        static_cast<double>(anVals[0] + anVals[2]) / dfScale + dfXOrigin;
    psOutEnv->MaxY =
        static_cast<double>(anVals[1] + anVals[3]) / dfScale + dfYOrigin;
    return true;
}

}  // namespace ZazoRuzoZER
