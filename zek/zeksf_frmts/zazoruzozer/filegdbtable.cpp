/*
 * filegdbtable.cpp: the file geodatabase table reader: opening a ".gdbtable"
 * with its ".gdbtablx" offset file, field descriptions, row selection and
 * lazy field decoding, the row scan used without an offset file, the index
 * descriptions and the quick extent tests on geometry blobs.
 */
#include "filegdbtable.h"
#include "filegdbtable_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_time.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

namespace ZazoRuzoZER
{

static const char *const kSourceFile =
    "zek/zeksf_frmts/zazoruzozer/filegdbtable.cpp";

#define FGDB_REPORT() FileGDBReportCorruption(kSourceFile, __LINE__)

/* ------------------------------------------------------------------------ */
/*      Free functions                                                      */
/* ------------------------------------------------------------------------ */

void FileGDBReportCorruption(const char *pszFile, int nLine)
{
    QOXError(QE_Failure, QOXE_Generic, "Error occurred in %s at line %d",
             pszFile, nLine);
}

bool FileGDBReadVarUInt32(const uint8_t *&pabyIter, const uint8_t *pabyEnd,
                          uint32_t &nOutVal)
{
    if (!ReadVarUInt32Quiet(pabyIter, pabyEnd, nOutVal, true))
    {
        FGDB_REPORT();
        return false;
    }
    return true;
}

void FileGDBReadVarIntAndAdd(const uint8_t *&pabyIter, int64_t &nOutVal)
{
    const uint8_t *p = pabyIter;
    uint8_t b = *p++;
    uint64_t nMag = b & 0x3F;
    const bool bNeg = (b & 0x40) != 0;
    if ((b & 0x80) == 0)
    {
        pabyIter = p;
        nOutVal = bNeg ? static_cast<int64_t>(static_cast<uint64_t>(nOutVal) -
                                              nMag)
                       : static_cast<int64_t>(static_cast<uint64_t>(nOutVal) +
                                              nMag);
        return;
    }
    int nShift = 6;
    for (int i = 1; i < 10; i++)
    {
        b = *p++;
        nMag |= static_cast<uint64_t>(b & 0x7F) << nShift;
        if ((b & 0x80) == 0)
        {
            pabyIter = p;
            nOutVal =
                bNeg ? static_cast<int64_t>(static_cast<uint64_t>(nOutVal) -
                                            nMag)
                     : static_cast<int64_t>(static_cast<uint64_t>(nOutVal) +
                                            nMag);
            return;
        }
        nShift += 7;
    }
    // Ten bytes still continued: a corrupt number, kept as its magnitude.
    pabyIter = p;
    nOutVal = static_cast<int64_t>(nMag);
}

bool FileGDBDoubleDateToZEKDate(double dfVal, ZEKField *psField)
{
    double dfSeconds = (dfVal - 25569.0) * 3600.0 * 24.0;
    // 2^63 itself would not convert to a 64-bit integer.
    constexpr double dfTwoPow63 = 9223372036854775808.0;
    if (std::isnan(dfSeconds) ||
        dfSeconds < static_cast<double>(INT64_MIN) + 1000.0 ||
        dfSeconds > static_cast<double>(INT64_MAX) - 1000.0 ||
        dfSeconds >= dfTwoPow63)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "FileGDBDoubleDateToZEKDate: Invalid days: %lf", dfVal);
        dfSeconds = 0.0;
    }
    struct tm brokendowntime;
    memset(&brokendowntime, 0, sizeof(brokendowntime));
    QOXUnixTimeToYMDHMS(static_cast<int64_t>(dfSeconds), &brokendowntime);
    psField->Date.Year = static_cast<int16_t>(brokendowntime.tm_year + 1900);
    psField->Date.Month = static_cast<uint8_t>(brokendowntime.tm_mon + 1);
    psField->Date.Day = static_cast<uint8_t>(brokendowntime.tm_mday);
    psField->Date.Hour = static_cast<uint8_t>(brokendowntime.tm_hour);
    psField->Date.Minute = static_cast<uint8_t>(brokendowntime.tm_min);
    psField->Date.Second = static_cast<float>(brokendowntime.tm_sec);
    psField->Date.TZFlag = 0;
    psField->Date.Reserved = 0;
    return true;
}

std::string FileGDBReadUTF16String(const uint8_t *pabyIter, int nCodeUnits)
{
    if (nCodeUnits <= 0)
        return std::string();
    std::vector<wchar_t> awch(static_cast<size_t>(nCodeUnits) + 1);
    for (int i = 0; i < nCodeUnits; i++)
        awch[i] = static_cast<wchar_t>(pabyIter[2 * i] |
                                       (pabyIter[2 * i + 1] << 8));
    awch[nCodeUnits] = 0;
    char *pszUTF8 = QOXRecodeFromWChar(awch.data(), "UCS-2", "UTF-8");
    std::string osRet(pszUTF8 ? pszUTF8 : "");
    VUQFree(pszUTF8);
    return osRet;
}

ZEKwkbGeometryType FileGDBGeometryTypeFromEsriName(const char *pszName)
{
    if (strcmp(pszName, "esriGeometryPoint") == 0)
        return wkbPoint;
    if (strcmp(pszName, "esriGeometryMultipoint") == 0)
        return wkbMultiPoint;
    if (strcmp(pszName, "esriGeometryLine") == 0 ||
        strcmp(pszName, "esriGeometryPolyline") == 0)
        return wkbMultiLineString;
    if (strcmp(pszName, "esriGeometryPolygon") == 0)
        return wkbMultiPolygon;
    if (strcmp(pszName, "esriGeometryMultiPatch") == 0)
        return wkbUnknown;
    QOXDebug("ZazoRuzoZER", "Unhandled geometry type : %s", pszName);
    return wkbUnknown;
}

/* ------------------------------------------------------------------------ */
/*      Field and index descriptions                                        */
/* ------------------------------------------------------------------------ */

FileGDBField::FileGDBField(FileGDBTable *poParent) : m_poParent(poParent)
{
    ZEK_RawField_SetUnset(&m_sDefault);
}

FileGDBField::~FileGDBField()
{
    if (m_eType == FileGDBFieldType::String &&
        !ZEK_RawField_IsUnset(&m_sDefault))
        VUQFree(m_sDefault.String);
}

bool FileGDBField::HasIndex()
{
    m_poParent->GetIndexCount();
    return m_poIndex != nullptr;
}

FileGDBIndex *FileGDBField::GetIndex()
{
    m_poParent->GetIndexCount();
    return m_poIndex;
}

FileGDBGeomField::FileGDBGeomField(FileGDBTable *poParent)
    : FileGDBField(poParent)
{
}

FileGDBGeomField::~FileGDBGeomField() = default;

FileGDBRasterField::FileGDBRasterField(FileGDBTable *poParent)
    : FileGDBGeomField(poParent)
{
}

FileGDBRasterField::~FileGDBRasterField() = default;

FileGDBIndex::~FileGDBIndex() = default;

/* ------------------------------------------------------------------------ */
/*      Table                                                               */
/* ------------------------------------------------------------------------ */

FileGDBTable::FileGDBTable()
{
    Init();
}

FileGDBTable::~FileGDBTable()
{
    Close();
}

void FileGDBTable::Init()
{
    m_fpTable = nullptr;
    m_fpTableX = nullptr;
    m_nFileSize = 0;
    m_osFilename.clear();
    m_osMsgName.clear();
    m_apoFields.clear();
    m_osObjectIdColName.clear();
    m_bHasReadGDBIndexes = false;
    m_apoIndexes.clear();
    m_nHasSpatialIndex = -1;
    m_nOffsetFieldDesc = 0;
    m_nFieldDescLength = 0;
    m_nTablxOffsetSize = 0;
    m_nTablxBlockCount = 0;
    m_nBlockMapBlocks = 0;
    m_anFeatureOffsets.clear();
    m_abyTablXBlockMap.clear();
    m_bHasBlockMap = false;
    m_nCountBlocksBeforeIBlockIdx = 0;
    m_nCountBlocksBeforeIBlockValue = 0;
    memset(m_achGUIDBuffer, 0, sizeof(m_achGUIDBuffer));
    m_nChSaved = -1;
    m_bError = false;
    m_nCurRow = -1;
    m_bHasDeletedFeaturesListed = false;
    m_bIsDeleted = false;
    m_nLastCol = -1;
    m_pabyIterVals = nullptr;
    m_iAccNullable = 0;
    m_nRowBlobLength = 0;
    ZEK_RawField_SetUnset(&m_sCurField);
    m_eTableGeomType = FileGDBTableGeometryType::None;
    m_bGeomTypeHasZ = false;
    m_bGeomTypeHasM = false;
    m_bStringsAreUTF8 = true;
    m_osTempString.clear();
    m_nValidRecordCount = 0;
    m_nTotalRecordCount = 0;
    m_iGeomField = -1;
    m_nCountNullableFields = 0;
    m_nNullableFieldsSizeInBytes = 0;
    m_adfSpatialIndexGridResolution.clear();
    m_nRowBufferMaxSize = 0;
    m_pabyBuffer.reset();
    m_osCacheRasterFieldPath.clear();
    m_nFilterXMin = 0;
    m_nFilterXMax = 0;
    m_nFilterYMin = 0;
    m_nFilterYMax = 0;
    m_nOffsetFieldDescEnd = 0;
}

void FileGDBTable::Close()
{
    if (m_fpTable)
        VUQFCloseL(m_fpTable);
    if (m_fpTableX)
        VUQFCloseL(m_fpTableX);
    m_fpTable = nullptr;
    m_fpTableX = nullptr;
    std::vector<uint64_t>().swap(m_anFeatureOffsets);
    Init();
}

int FileGDBTable::GetFieldIndex(const char *pszName) const
{
    for (size_t i = 0; i < m_apoFields.size(); i++)
    {
        if (m_apoFields[i]->GetName() == pszName)
            return static_cast<int>(i);
    }
    return -1;
}

bool FileGDBTable::GrowRowBuffer(uint32_t nSize)
{
    if (m_pabyBuffer && nSize <= m_nRowBufferMaxSize)
        return true;
    // The content is never kept across a growth: every caller reads its
    // bytes afresh, so the new buffer is neither copied nor cleared.
    m_pabyBuffer.reset();
    m_nRowBufferMaxSize = 0;
    uint8_t *pabyNew =
        new (std::nothrow) uint8_t[static_cast<size_t>(nSize) + 4];
    if (pabyNew == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%s, %d: cannot allocate %u bytes", kSourceFile, __LINE__,
                 nSize + 4U);
        return false;
    }
    memset(pabyNew + nSize, 0, 4);
    m_pabyBuffer.reset(pabyNew);
    m_nRowBufferMaxSize = nSize;
    return true;
}

bool FileGDBTable::Open(const char *pszFilename, const char *pszLayerName)
{
    m_osFilename = pszFilename;
    m_osMsgName = pszFilename;
    if (pszLayerName != nullptr)
        m_osMsgName += QOXSPrintf(" (layer %s)", pszLayerName);

    m_fpTable = VUQFOpenL(pszFilename, "rb");
    if (m_fpTable == nullptr)
    {
        const int nErr = errno;
        QOXError(QE_Failure, QOXE_CannotOpen, "Cannot open %s: %s",
                 m_osMsgName.c_str(), VUQStrerror(nErr));
        return false;
    }

    uint8_t abyHeader[40];
    if (VUQFReadL(abyHeader, 40, 1, m_fpTable) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    m_nValidRecordCount = GetInt32(abyHeader + 4);
    if (m_nValidRecordCount < 0)
    {
        FGDB_REPORT();
        return false;
    }
    m_nOffsetFieldDesc = GetUInt64(abyHeader + 32);

    if (m_nValidRecordCount > 0 &&
        !QOXTestBool(QOXGetConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX",
                                        "FALSE")))
    {
        const std::string osTableXName =
            QOXResetExtension(pszFilename, "gdbtablx");
        m_fpTableX = VUQFOpenL(osTableXName.c_str(), "rb");
        if (m_fpTableX == nullptr)
        {
            const char *pszIgnore = QOXGetConfigOption(
                "ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE", nullptr);
            if (pszIgnore == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "%s could not be found. Trying to guess feature "
                         "locations, but this might fail or return "
                         "incorrect results",
                         osTableXName.c_str());
            }
            else if (!QOXTestBool(pszIgnore))
            {
                FGDB_REPORT();
                return false;
            }
        }
        else if (!ReadTableXHeader())
            return false;
    }

    if (m_fpTableX != nullptr && m_nValidRecordCount > m_nTotalRecordCount)
    {
        if (QOXTestBool(QOXGetConfigOption(
                "ZAZORUZOZER_USE_GDBTABLE_RECORD_COUNT", "FALSE")))
        {
            QOXDebug("ZazoRuzoZER",
                     "%s: nTotalRecordCount (was %d) forced to "
                     "nValidRecordCount=%d",
                     m_osMsgName.c_str(), m_nTotalRecordCount,
                     m_nValidRecordCount);
            m_nTotalRecordCount = m_nValidRecordCount;
        }
        else
        {
            const std::string osTableXName =
                QOXResetExtension(pszFilename, "gdbtablx");
            QOXError(QE_Warning, QOXE_Generic,
                     "File %s declares %d valid records, but %s declares "
                     "only %d total records. Using that later value for "
                     "safety (this possibly ignoring features). You can "
                     "also try setting ZAZORUZOZER_IGNORE_GDBTABLX=YES to "
                     "completely ignore the .gdbtablx file (but possibly "
                     "retrieving deleted features), or set "
                     "ZAZORUZOZER_USE_GDBTABLE_RECORD_COUNT=YES (but that "
                     "setting can potentially cause crashes)",
                     m_osMsgName.c_str(), m_nValidRecordCount,
                     osTableXName.c_str(), m_nTotalRecordCount);
            m_nValidRecordCount = m_nTotalRecordCount;
        }
    }

    uint8_t abySection[14];
    if (VUQFSeekL(m_fpTable, m_nOffsetFieldDesc, SEEK_SET) != 0 ||
        VUQFReadL(abySection, 14, 1, m_fpTable) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    m_nFieldDescLength = GetUInt32(abySection);
    if (m_nFieldDescLength < 10 || m_nFieldDescLength > 10 * 1024 * 1024 ||
        m_nOffsetFieldDesc > UINT64_MAX - m_nFieldDescLength)
    {
        FGDB_REPORT();
        return false;
    }
    m_nOffsetFieldDescEnd = m_nOffsetFieldDesc + m_nFieldDescLength;

    const int nGeomType = abySection[8];
    switch (nGeomType)
    {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 9:
            m_eTableGeomType = static_cast<FileGDBTableGeometryType>(nGeomType);
            break;
        default:
            QOXDebug("ZazoRuzoZER", "Unknown table geometry type: %d",
                     nGeomType);
            m_eTableGeomType = FileGDBTableGeometryType::None;
            break;
    }
    m_bStringsAreUTF8 = (abySection[9] & 1) != 0;
    m_bGeomTypeHasZ = (abySection[11] & 0x80) != 0;
    m_bGeomTypeHasM = (abySection[11] & 0x40) != 0;
    const uint16_t nFields = GetUInt16(abySection + 12);

    if (m_fpTableX == nullptr && nFields == 0)
    {
        FGDB_REPORT();
        return false;
    }

    if (!ParseFieldDescriptions(nFields))
        return false;

    m_nNullableFieldsSizeInBytes = (m_nCountNullableFields + 7) / 8;

    if (m_nValidRecordCount < 1 || m_fpTableX != nullptr)
        return true;
    return ScanForRows();
}

bool FileGDBTable::ReadTableXHeader()
{
    uint8_t abyHeader[16];
    if (VUQFReadL(abyHeader, 16, 1, m_fpTableX) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    m_nTablxBlockCount = GetUInt32(abyHeader + 4);
    m_nTotalRecordCount = GetInt32(abyHeader + 8);
    if (m_nTablxBlockCount == 0)
    {
        if (m_nTotalRecordCount != 0)
        {
            FGDB_REPORT();
            return false;
        }
    }
    else if (m_nTotalRecordCount < 0)
    {
        FGDB_REPORT();
        return false;
    }
    m_nTablxOffsetSize = GetUInt32(abyHeader + 12);
    if (m_nTablxOffsetSize < 4 || m_nTablxOffsetSize > 6)
    {
        FGDB_REPORT();
        return false;
    }
    m_nBlockMapBlocks = m_nTablxBlockCount;
    if (m_nTablxBlockCount == 0)
        return true;

    const vuq_l_offset nTrailerPos =
        16 + static_cast<vuq_l_offset>(m_nTablxOffsetSize) * 1024 *
                 m_nTablxBlockCount;
    uint8_t abyTrailer[16];
    if (VUQFSeekL(m_fpTableX, nTrailerPos, SEEK_SET) != 0 ||
        VUQFReadL(abyTrailer, 16, 1, m_fpTableX) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    const uint32_t nBitmapWord = GetUInt32(abyTrailer);
    const uint32_t nMapBlocks = GetUInt32(abyTrailer + 4);
    if (nMapBlocks > 2 * 1024 * 1024 ||
        GetUInt32(abyTrailer + 8) != m_nTablxBlockCount)
    {
        FGDB_REPORT();
        return false;
    }
    if (nBitmapWord == 0)
    {
        if (nMapBlocks != m_nTablxBlockCount)
        {
            FGDB_REPORT();
            return false;
        }
        return true;
    }
    if (static_cast<uint64_t>(nMapBlocks) * 1024 <
        static_cast<uint64_t>(m_nTotalRecordCount))
    {
        FGDB_REPORT();
        return false;
    }
    const size_t nMapBytes = (static_cast<size_t>(nMapBlocks) + 7) / 8;
    m_abyTablXBlockMap.resize(nMapBytes);
    if (nMapBytes > 0 &&
        VUQFReadL(m_abyTablXBlockMap.data(), nMapBytes, 1, m_fpTableX) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    uint32_t nCountBlocks = 0;
    for (uint32_t i = 0; i < nMapBlocks; i++)
        nCountBlocks += (m_abyTablXBlockMap[i / 8] >> (i % 8)) & 1;
    if (nCountBlocks != m_nTablxBlockCount)
    {
        FGDB_REPORT();
        return false;
    }
    m_bHasBlockMap = true;
    m_nBlockMapBlocks = nMapBlocks;
    return true;
}

bool FileGDBTable::ParseFieldDescriptions(uint16_t nFields)
{
    const uint32_t nBytes = m_nFieldDescLength - 10;
    if (!GrowRowBuffer(nBytes))
        return false;
    if (nBytes > 0 &&
        VUQFReadL(m_pabyBuffer.get(), nBytes, 1, m_fpTable) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    const uint8_t *p = m_pabyBuffer.get();
    const uint8_t *const pEnd = p + nBytes;
    auto Remaining = [&]() { return static_cast<size_t>(pEnd - p); };

    for (int iField = 0; iField < nFields; iField++)
    {
        if (Remaining() < 1)
        {
            FGDB_REPORT();
            return false;
        }
        const int nNameLen = *p++;
        if (Remaining() < 2U * nNameLen + 1)
        {
            FGDB_REPORT();
            return false;
        }
        const std::string osName = FileGDBReadUTF16String(p, nNameLen);
        p += 2 * nNameLen;
        const int nAliasLen = *p++;
        if (Remaining() < 2U * nAliasLen + 1)
        {
            FGDB_REPORT();
            return false;
        }
        const std::string osAlias = FileGDBReadUTF16String(p, nAliasLen);
        p += 2 * nAliasLen;
        const int nType = *p++;
        if (nType > static_cast<int>(FileGDBFieldType::XML))
        {
            QOXDebug("ZazoRuzoZER", "Unhandled field type : %d", nType);
            FGDB_REPORT();
            return false;
        }
        const FileGDBFieldType eType = static_cast<FileGDBFieldType>(nType);

        std::unique_ptr<FileGDBField> poField;
        switch (eType)
        {
            case FileGDBFieldType::String:
            {
                if (Remaining() < 6)
                {
                    FGDB_REPORT();
                    return false;
                }
                const int nMaxWidth = GetInt32(p);
                if (nMaxWidth < 0)
                {
                    FGDB_REPORT();
                    return false;
                }
                p += 4;
                const uint8_t nFlags = *p++;
                uint32_t nDefaultLen = 0;
                if (!FileGDBReadVarUInt32(p, pEnd, nDefaultLen))
                {
                    FGDB_REPORT();
                    return false;
                }
                poField.reset(new FileGDBField(this));
                poField->m_nMaxWidth = nMaxWidth;
                poField->m_bNullable = (nFlags & 1) != 0;
                if (nFlags & 4)
                {
                    if (nDefaultLen > Remaining())
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    std::string osDefault;
                    if (m_bStringsAreUTF8)
                        osDefault.assign(reinterpret_cast<const char *>(p),
                                         nDefaultLen);
                    else
                        osDefault = FileGDBReadUTF16String(
                            p, static_cast<int>(nDefaultLen / 2));
                    p += nDefaultLen;
                    poField->m_sDefault.String = VUQStrdup(osDefault.c_str());
                }
                break;
            }

            case FileGDBFieldType::Int16:
            case FileGDBFieldType::Int32:
            case FileGDBFieldType::Float32:
            case FileGDBFieldType::Float64:
            case FileGDBFieldType::DateTime:
            {
                if (Remaining() < 3)
                {
                    FGDB_REPORT();
                    return false;
                }
                p++;  // width
                const uint8_t nFlags = *p++;
                const uint8_t nDefaultLen = *p++;
                poField.reset(new FileGDBField(this));
                poField->m_bNullable = (nFlags & 1) != 0;
                if (nFlags & 4)
                {
                    if (nDefaultLen > Remaining())
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    ZEKField &sDef = poField->m_sDefault;
                    if (eType == FileGDBFieldType::Int16 && nDefaultLen == 2)
                        sDef.Integer = static_cast<int16_t>(GetUInt16(p));
                    else if (eType == FileGDBFieldType::Int32 &&
                             nDefaultLen == 4)
                        sDef.Integer = GetInt32(p);
                    else if (eType == FileGDBFieldType::Float32 &&
                             nDefaultLen == 4)
                        sDef.Real = GetFloat32(p);
                    else if (eType == FileGDBFieldType::Float64 &&
                             nDefaultLen == 8)
                        sDef.Real = GetFloat64(p);
                    else if (eType == FileGDBFieldType::DateTime &&
                             nDefaultLen == 8)
                        FileGDBDoubleDateToZEKDate(GetFloat64(p), &sDef);
                    p += nDefaultLen;
                }
                break;
            }

            case FileGDBFieldType::ObjectId:
            case FileGDBFieldType::Binary:
            case FileGDBFieldType::GUID:
            case FileGDBFieldType::GlobalID:
            case FileGDBFieldType::XML:
            {
                if (Remaining() < 2)
                {
                    FGDB_REPORT();
                    return false;
                }
                p++;  // width
                const uint8_t nFlags = *p++;
                if (eType == FileGDBFieldType::ObjectId)
                {
                    if (!m_osObjectIdColName.empty())
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    m_osObjectIdColName = osName;
                    continue;
                }
                poField.reset(new FileGDBField(this));
                poField->m_bNullable = (nFlags & 1) != 0;
                break;
            }

            case FileGDBFieldType::Geometry:
            case FileGDBFieldType::Raster:
            {
                const bool bRaster = eType == FileGDBFieldType::Raster;
                if (!bRaster && m_iGeomField >= 0)
                {
                    FGDB_REPORT();
                    return false;
                }
                if (Remaining() < 2)
                {
                    FGDB_REPORT();
                    return false;
                }
                p++;
                const uint8_t nFlags = *p++;
                FileGDBGeomField *poGeomField;
                FileGDBRasterField *poRasterField = nullptr;
                if (bRaster)
                {
                    poRasterField = new FileGDBRasterField(this);
                    poGeomField = poRasterField;
                    if (Remaining() < 1)
                    {
                        delete poGeomField;
                        FGDB_REPORT();
                        return false;
                    }
                    const int nColLen = *p++;
                    if (Remaining() < 2U * nColLen + 1)
                    {
                        delete poGeomField;
                        FGDB_REPORT();
                        return false;
                    }
                    poRasterField->m_osRasterColumnName =
                        FileGDBReadUTF16String(p, nColLen);
                    p += 2 * nColLen;
                }
                else
                {
                    poGeomField = new FileGDBGeomField(this);
                }
                poField.reset(poGeomField);
                poField->m_bNullable = (nFlags & 1) != 0;

                if (Remaining() < 2)
                {
                    FGDB_REPORT();
                    return false;
                }
                const uint16_t nWKTLen = GetUInt16(p);
                p += 2;
                if (Remaining() < static_cast<size_t>(nWKTLen) + 1)
                {
                    FGDB_REPORT();
                    return false;
                }
                poGeomField->m_osWKT = FileGDBReadUTF16String(p, nWKTLen / 2);
                p += nWKTLen;
                const uint8_t nCoordFlags = *p++;
                const bool bHasM = (nCoordFlags & 2) != 0;
                const bool bHasZ = (nCoordFlags & 4) != 0;
                poGeomField->m_bHasM = bHasM;
                poGeomField->m_bHasZ = bHasZ;

                if (!bRaster || nCoordFlags != 0)
                {
                    const size_t nRequired = 32 + (bHasM ? 24 : 0) +
                                             (bHasZ ? 24 : 0) +
                                             (bRaster ? 0 : 32);
                    if (Remaining() < nRequired)
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    auto Next = [&p]()
                    {
                        const double dfVal = GetFloat64(p);
                        p += 8;
                        return dfVal;
                    };
                    poGeomField->m_dfXOrigin = Next();
                    poGeomField->m_dfYOrigin = Next();
                    poGeomField->m_dfXYScale = Next();
                    if (poGeomField->m_dfXYScale == 0.0)
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    if (bHasM)
                    {
                        poGeomField->m_dfMOrigin = Next();
                        poGeomField->m_dfMScale = Next();
                    }
                    if (bHasZ)
                    {
                        poGeomField->m_dfZOrigin = Next();
                        poGeomField->m_dfZScale = Next();
                    }
                    poGeomField->m_dfXYTolerance = Next();
                    if (bHasM)
                        poGeomField->m_dfMTolerance = Next();
                    if (bHasZ)
                        poGeomField->m_dfZTolerance = Next();
                    if (!bRaster)
                    {
                        poGeomField->m_dfXMin = Next();
                        poGeomField->m_dfYMin = Next();
                        poGeomField->m_dfXMax = Next();
                        poGeomField->m_dfYMax = Next();
                        if (m_bGeomTypeHasZ)
                        {
                            if (Remaining() < 16)
                            {
                                FGDB_REPORT();
                                return false;
                            }
                            poGeomField->m_dfZMin = Next();
                            poGeomField->m_dfZMax = Next();
                        }
                        if (m_bGeomTypeHasM)
                        {
                            if (Remaining() < 16)
                            {
                                FGDB_REPORT();
                                return false;
                            }
                            poGeomField->m_dfMMin = Next();
                            poGeomField->m_dfMMax = Next();
                        }
                    }
                }
                if (!bRaster)
                {
                    if (Remaining() < 5)
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    p++;
                    const int nGridCount = GetInt32(p);
                    p += 4;
                    if (nGridCount < 1 || nGridCount > 3 ||
                        Remaining() < 8U * static_cast<size_t>(nGridCount))
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    for (int i = 0; i < nGridCount; i++)
                    {
                        m_adfSpatialIndexGridResolution.push_back(
                            GetFloat64(p));
                        p += 8;
                    }
                    m_iGeomField = static_cast<int>(m_apoFields.size());
                }
                else
                {
                    if (Remaining() < 1)
                    {
                        FGDB_REPORT();
                        return false;
                    }
                    const int nRasterType = *p++;
                    if (nRasterType >= 0 && nRasterType <= 2)
                        poRasterField->m_eRasterType =
                            static_cast<FileGDBRasterType>(nRasterType);
                    else
                        QOXError(QE_Warning, QOXE_Unsupported,
                                 "Unknown raster field type %d", nRasterType);
                }
                break;
            }

            case FileGDBFieldType::Undefined:
                break;
        }

        poField->m_osName = osName;
        poField->m_osAlias = osAlias;
        poField->m_eType = eType;
        if (poField->m_bNullable)
            m_nCountNullableFields++;
        m_apoFields.push_back(std::move(poField));
    }
    return true;
}

int FileGDBTable::CountBlocks(int iFirst, int iLast) const
{
    int nCount = 0;
    for (int i = iFirst; i < iLast; i++)
        nCount += (m_abyTablXBlockMap[i / 8] >> (i % 8)) & 1;
    return nCount;
}

vuq_l_offset FileGDBTable::GetRowOffset(int iRow)
{
    if (iRow < 0 || iRow >= m_nTotalRecordCount)
    {
        FGDB_REPORT();
        return 0;
    }
    m_bIsDeleted = false;
    if (m_fpTableX == nullptr)
    {
        if (static_cast<size_t>(iRow) >= m_anFeatureOffsets.size())
            return 0;
        const uint64_t nEntry = m_anFeatureOffsets[iRow];
        m_bIsDeleted = (nEntry >> 63) != 0;
        return nEntry & ~(static_cast<uint64_t>(1) << 63);
    }

    uint64_t nEntryIdx;
    if (m_bHasBlockMap)
    {
        const int iBlock = iRow / 1024;
        if (static_cast<uint32_t>(iBlock) >= m_nBlockMapBlocks ||
            ((m_abyTablXBlockMap[iBlock / 8] >> (iBlock % 8)) & 1) == 0)
            return 0;
        int nCountBlocksBefore;
        if (iBlock < m_nCountBlocksBeforeIBlockIdx)
        {
            nCountBlocksBefore = CountBlocks(0, iBlock);
        }
        else
        {
            nCountBlocksBefore = m_nCountBlocksBeforeIBlockValue +
                                 CountBlocks(m_nCountBlocksBeforeIBlockIdx,
                                             iBlock);
        }
        m_nCountBlocksBeforeIBlockIdx = iBlock;
        m_nCountBlocksBeforeIBlockValue = nCountBlocksBefore;
        nEntryIdx = static_cast<uint64_t>(nCountBlocksBefore) * 1024 +
                    (iRow % 1024);
    }
    else
    {
        nEntryIdx = static_cast<uint64_t>(iRow);
    }
    // Rows that the stored entries do not cover (a total raised above what
    // the offset file holds) have no entry.
    if (nEntryIdx >= static_cast<uint64_t>(m_nTablxBlockCount) * 1024)
        return 0;

    uint8_t abyEntry[6] = {0, 0, 0, 0, 0, 0};
    if (VUQFSeekL(m_fpTableX, 16 + nEntryIdx * m_nTablxOffsetSize,
                  SEEK_SET) != 0 ||
        VUQFReadL(abyEntry, m_nTablxOffsetSize, 1, m_fpTableX) != 1)
    {
        m_bError = true;
        FGDB_REPORT();
        return 0;
    }
    m_bError = false;
    uint64_t nOffset = 0;
    for (int i = static_cast<int>(m_nTablxOffsetSize) - 1; i >= 0; i--)
        nOffset = (nOffset << 8) | abyEntry[i];
    return nOffset;
}

bool FileGDBTable::SelectRow(int iRow)
{
    if (iRow < 0 || iRow >= m_nTotalRecordCount)
    {
        m_nCurRow = -1;
        FGDB_REPORT();
        return false;
    }
    if (m_nCurRow == iRow)
        return true;

    const vuq_l_offset nOffset = GetRowOffset(iRow);
    if (nOffset == 0)
    {
        m_nCurRow = -1;
        return false;
    }
    // Whatever the buffer held is about to be replaced.
    m_nChSaved = -1;
    m_nCurRow = -1;

    uint8_t abySize[4];
    if (VUQFSeekL(m_fpTable, nOffset, SEEK_SET) != 0 ||
        VUQFReadL(abySize, 4, 1, m_fpTable) != 1)
    {
        FGDB_REPORT();
        return false;
    }
    uint32_t nSize = GetUInt32(abySize);
    if (m_bIsDeleted)
        nSize = static_cast<uint32_t>(0U - nSize);

    if (!m_apoFields.empty() || nSize != 0)
    {
        if (nSize < static_cast<uint32_t>(m_nNullableFieldsSizeInBytes) ||
            nSize > 0x7FFFFFFBU)
        {
            FGDB_REPORT();
            return false;
        }
        if (nSize > m_nRowBufferMaxSize)
        {
            if (nSize > 100U * 1024 * 1024)
            {
                if (m_nFileSize == 0)
                {
                    VUQFSeekL(m_fpTable, 0, SEEK_END);
                    m_nFileSize = VUQFTellL(m_fpTable);
                    VUQFSeekL(m_fpTable, nOffset + 4, SEEK_SET);
                }
                if (nOffset + 4 + nSize > m_nFileSize)
                {
                    FGDB_REPORT();
                    return false;
                }
            }
            if (!GrowRowBuffer(nSize))
                return false;
        }
        if (nSize > 0 &&
            VUQFReadL(m_pabyBuffer.get(), nSize, 1, m_fpTable) != 1)
        {
            FGDB_REPORT();
            return false;
        }
        memset(m_pabyBuffer.get() + nSize, 0, 4);
    }
    else if (!GrowRowBuffer(0))
    {
        return false;
    }

    m_nRowBlobLength = nSize;
    m_pabyIterVals = m_pabyBuffer.get() + m_nNullableFieldsSizeInBytes;
    m_iAccNullable = 0;
    m_bError = false;
    m_nCurRow = iRow;
    m_nLastCol = -1;
    m_nChSaved = -1;
    return true;
}

int FileGDBTable::SelectNextNonEmptyRow(int iRow)
{
    if (iRow < 0 || iRow >= m_nTotalRecordCount)
    {
        m_nCurRow = -1;
        FGDB_REPORT();
        return -1;
    }
    while (iRow < m_nTotalRecordCount)
    {
        if (m_bHasBlockMap && (iRow % 1024) == 0)
        {
            int iBlock = iRow / 1024;
            const int nBlocks = static_cast<int>(
                (static_cast<int64_t>(m_nTotalRecordCount) + 1023) / 1024);
            auto IsStored = [this](int k)
            {
                return static_cast<uint32_t>(k) < m_nBlockMapBlocks &&
                       ((m_abyTablXBlockMap[k / 8] >> (k % 8)) & 1) != 0;
            };
            if (!IsStored(iBlock))
            {
                while (iBlock < nBlocks && !IsStored(iBlock))
                    iBlock++;
                if (iBlock >= nBlocks)
                    return -1;
                iRow = iBlock * 1024;
                if (iRow >= m_nTotalRecordCount)
                    return -1;
            }
        }
        if (SelectRow(iRow))
            return iRow;
        if (m_bError)
            return -1;
        iRow++;
    }
    return -1;
}

const ZEKField *FileGDBTable::GetFieldValue(int iCol)
{
    if (m_nCurRow < 0 || iCol < 0 || iCol >= GetFieldCount() || m_bError)
    {
        FGDB_REPORT();
        return nullptr;
    }

    uint8_t *const pabyBase = m_pabyBuffer.get();
    const uint8_t *const pabyEnd = pabyBase + m_nRowBlobLength;

    if (m_nChSaved >= 0)
    {
        *m_pabyIterVals = static_cast<uint8_t>(m_nChSaved);
        m_nChSaved = -1;
    }

    if (iCol <= m_nLastCol)
    {
        m_pabyIterVals = pabyBase + m_nNullableFieldsSizeInBytes;
        m_iAccNullable = 0;
        m_nLastCol = -1;
    }

    auto IsNull = [this, pabyBase](const FileGDBField *poField)
    {
        if (!poField->IsNullable())
            return false;
        const int iBit = m_iAccNullable++;
        return ((pabyBase[iBit / 8] >> (iBit % 8)) & 1) != 0;
    };
    auto Fail = [this]()
    {
        m_bError = true;
        return nullptr;
    };

    for (int j = m_nLastCol + 1; j < iCol; j++)
    {
        const FileGDBField *poField = m_apoFields[j].get();
        if (IsNull(poField))
            continue;
        const int nFixed = FixedSizeOf(poField);
        if (nFixed > 0)
        {
            if (static_cast<size_t>(pabyEnd - m_pabyIterVals) <
                static_cast<size_t>(nFixed))
            {
                FGDB_REPORT();
                return Fail();
            }
            m_pabyIterVals += nFixed;
        }
        else
        {
            const uint8_t *p = m_pabyIterVals;
            uint32_t nLen = 0;
            if (!FileGDBReadVarUInt32(p, pabyEnd, nLen) ||
                nLen > static_cast<size_t>(pabyEnd - p))
            {
                FGDB_REPORT();
                return Fail();
            }
            m_pabyIterVals = const_cast<uint8_t *>(p) + nLen;
        }
    }

    m_nLastCol = iCol;
    const FileGDBField *poField = m_apoFields[iCol].get();
    if (IsNull(poField))
        return nullptr;

    const size_t nRemaining = static_cast<size_t>(pabyEnd - m_pabyIterVals);
    auto ReadLength = [&](uint32_t &nLen)
    {
        const uint8_t *p = m_pabyIterVals;
        if (!FileGDBReadVarUInt32(p, pabyEnd, nLen) ||
            nLen > static_cast<size_t>(pabyEnd - p))
            return false;
        m_pabyIterVals = const_cast<uint8_t *>(p);
        return true;
    };
    auto TerminateInPlace = [&](uint32_t nLen)
    {
        m_pabyIterVals += nLen;
        m_nChSaved = *m_pabyIterVals;
        *m_pabyIterVals = 0;
    };

    switch (poField->GetType())
    {
        case FileGDBFieldType::Int16:
            if (nRemaining < 2)
            {
                FGDB_REPORT();
                return Fail();
            }
            m_sCurField.Integer =
                static_cast<int16_t>(GetUInt16(m_pabyIterVals));
            m_pabyIterVals += 2;
            break;
        case FileGDBFieldType::Int32:
            if (nRemaining < 4)
            {
                FGDB_REPORT();
                return Fail();
            }
            m_sCurField.Integer = GetInt32(m_pabyIterVals);
            m_pabyIterVals += 4;
            break;
        case FileGDBFieldType::Float32:
            if (nRemaining < 4)
            {
                FGDB_REPORT();
                return Fail();
            }
            m_sCurField.Real = GetFloat32(m_pabyIterVals);
            m_pabyIterVals += 4;
            break;
        case FileGDBFieldType::Float64:
            if (nRemaining < 8)
            {
                FGDB_REPORT();
                return Fail();
            }
            m_sCurField.Real = GetFloat64(m_pabyIterVals);
            m_pabyIterVals += 8;
            break;
        case FileGDBFieldType::DateTime:
            if (nRemaining < 8)
            {
                FGDB_REPORT();
                return Fail();
            }
            FileGDBDoubleDateToZEKDate(GetFloat64(m_pabyIterVals),
                                       &m_sCurField);
            m_pabyIterVals += 8;
            break;
        case FileGDBFieldType::String:
        case FileGDBFieldType::XML:
        {
            uint32_t nLen = 0;
            if (!ReadLength(nLen))
            {
                FGDB_REPORT();
                return Fail();
            }
            if (m_bStringsAreUTF8 ||
                poField->GetType() == FileGDBFieldType::XML)
            {
                m_sCurField.String = reinterpret_cast<char *>(m_pabyIterVals);
                TerminateInPlace(nLen);
            }
            else
            {
                m_osTempString = FileGDBReadUTF16String(
                    m_pabyIterVals, static_cast<int>(nLen / 2));
                m_sCurField.String = &m_osTempString[0];
                m_pabyIterVals += nLen;
            }
            break;
        }
        case FileGDBFieldType::Geometry:
        case FileGDBFieldType::Binary:
        {
            uint32_t nLen = 0;
            if (!ReadLength(nLen))
            {
                FGDB_REPORT();
                return Fail();
            }
            m_sCurField.Binary.nCount = static_cast<int>(nLen);
            m_sCurField.Binary.paData = m_pabyIterVals;
            TerminateInPlace(nLen);
            break;
        }
        case FileGDBFieldType::Raster:
        {
            const auto *poRaster =
                static_cast<const FileGDBRasterField *>(poField);
            if (poRaster->GetRasterType() == FileGDBRasterType::Integer)
            {
                if (nRemaining < 4)
                {
                    FGDB_REPORT();
                    return Fail();
                }
                m_sCurField.Integer = GetInt32(m_pabyIterVals);
                m_pabyIterVals += 4;
                break;
            }
            uint32_t nLen = 0;
            if (!ReadLength(nLen))
            {
                FGDB_REPORT();
                return Fail();
            }
            if (poRaster->GetRasterType() == FileGDBRasterType::Inline)
            {
                m_sCurField.Binary.nCount = static_cast<int>(nLen);
                m_sCurField.Binary.paData = m_pabyIterVals;
                TerminateInPlace(nLen);
            }
            else
            {
                m_osCacheRasterFieldPath = FileGDBReadUTF16String(
                    m_pabyIterVals, static_cast<int>(nLen / 2));
                m_sCurField.String = &m_osCacheRasterFieldPath[0];
                m_pabyIterVals += nLen;
            }
            break;
        }
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
        {
            if (nRemaining < 16)
            {
                FGDB_REPORT();
                return Fail();
            }
            const uint8_t *g = m_pabyIterVals;
            QOXsnprintf(m_achGUIDBuffer, sizeof(m_achGUIDBuffer),
                        "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-"
                        "%02X%02X%02X%02X%02X%02X}",
                        g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8],
                        g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
            m_sCurField.String = m_achGUIDBuffer;
            m_pabyIterVals += 16;
            break;
        }
        case FileGDBFieldType::ObjectId:
        case FileGDBFieldType::Undefined:
            FGDB_REPORT();
            return Fail();
    }

    if (iCol == GetFieldCount() - 1 && m_pabyIterVals < pabyEnd)
    {
        QOXDebug("ZazoRuzoZER", "%d bytes remaining at end of record %d",
                 static_cast<int>(pabyEnd - m_pabyIterVals), m_nCurRow);
    }
    return &m_sCurField;
}

}  // namespace ZazoRuzoZER
