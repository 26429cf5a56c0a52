/*
 * avc.h: the Arc/Info coverage library: record structures shared by the
 * binary and the E00 readers, the E00 line parser, the E00 reader with its
 * section index, and the binary coverage files.
 */
#ifndef AVC_H_INCLUDED
#define AVC_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>
#include <string>
#include <vector>

/* Kinds of coverage files and E00 sections; the numbers are part of the
 * interface of the readers. */
enum AVCFileKind
{
    AVCFileUnknown = 0,
    AVCFileARC = 1,
    AVCFilePAL = 2,
    AVCFileCNT = 3,
    AVCFileLAB = 4,
    AVCFilePRJ = 5,
    AVCFileTOL = 6,
    AVCFileLOG = 7,
    AVCFileTXT = 8,
    AVCFileTX6 = 9,
    AVCFileRXP = 10,
    AVCFileRPL = 11,
    AVCFileTABLE = 12
};

enum AVCCoverLayout
{
    AVCCoverTypeUnknown = 0,
    AVCCoverV7 = 1,
    AVCCoverPC = 2,
    AVCCoverPC2 = 3,
    AVCCoverWeird = 4,
    AVCCoverV7Tables = 5
};

#define AVC_SINGLE_PREC 1
#define AVC_DOUBLE_PREC 2

/* Upper bound of the element counts of one record; larger counts are taken
 * for corruption. */
#define AVC_MAX_RECORD_ITEMS 10485760

struct AVCVertex
{
    double x = 0.0;
    double y = 0.0;
};

struct AVCArcRecord
{
    int32_t nArcId = 0;
    int32_t nUserId = 0;
    int32_t nFNode = 0;
    int32_t nTNode = 0;
    int32_t nLPoly = 0;
    int32_t nRPoly = 0;
    int32_t numVertices = 0;
    std::vector<AVCVertex> asVertices{};
};

struct AVCPalArc
{
    int32_t nArcId = 0;
    int32_t nFNode = 0;
    int32_t nAdjPoly = 0;
};

struct AVCPolygonRecord
{
    int32_t nPolyId = 0;
    AVCVertex sMin{};
    AVCVertex sMax{};
    int32_t numArcs = 0;
    std::vector<AVCPalArc> asArcs{};
};

struct AVCCentroidRecord
{
    int32_t nPolyId = 0;
    AVCVertex sCoord{};
    int32_t numLabels = 0;
    std::vector<int32_t> anLabelIds{};
};

struct AVCLabelRecord
{
    int32_t nValue = 0;
    int32_t nPolyId = 0;
    AVCVertex sCoord1{};
    AVCVertex sCoord2{};
    AVCVertex sCoord3{};
};

struct AVCToleranceRecord
{
    int32_t nIndex = 0;
    int32_t nFlag = 0;
    double dValue = 0.0;
};

struct AVCTextRecord
{
    int32_t nTxtId = 0;
    int32_t nUserId = 0;
    int32_t nLevel = 0;
    float fAuxFloat = 0.0f;
    int32_t nSymbol = 0;
    int32_t numVerticesLine = 0;
    int32_t nAuxInt = 0;
    int32_t numChars = 0;
    int32_t numVerticesArrow = 0;
    int16_t anJust1[20] = {};
    int16_t anJust2[20] = {};
    double dHeight = 0.0;
    double dHeight2 = 0.0;
    double dHeight3 = 0.0;
    /* numChars characters and a NUL. */
    std::vector<char> achText{};
    /* The line vertices followed by the arrow vertices. */
    std::vector<AVCVertex> asVertices{};

    const char *Text() const
    {
        return achText.empty() ? "" : achText.data();
    }
};

struct AVCRxpRecord
{
    int32_t n1 = 0;
    int32_t n2 = 0;
};

struct AVCFieldDefinition
{
    char szName[17] = {};
    int16_t nSize = 0;
    int16_t v2 = 0;
    int16_t nOffset = 0;
    int16_t v4 = 0;
    int16_t v5 = 0;
    int16_t nFmtWidth = 0;
    int16_t nFmtPrec = 0;
    int16_t nType1 = 0;
    int16_t nType2 = 0;
    int16_t v10 = 0;
    int16_t v11 = 0;
    int16_t v12 = 0;
    int16_t v13 = 0;
    char szAltName[17] = {};
    int16_t nIndex = 0;
};

struct AVCTableDefinition
{
    char szTableName[33] = {};
    char szInfoFile[8] = {};
    int16_t numFields = 0;
    int16_t nRecSize = 0;
    int32_t numRecords = 0;
    char szExternal[3] = {};
    int16_t bDeletedFlag = 0;
    std::vector<AVCFieldDefinition> asFieldDef{};
};

struct AVCFieldValue
{
    int16_t nInt16 = 0;
    int32_t nInt32 = 0;
    float fFloat = 0.0f;
    double dDouble = 0.0;
    /* size + 1 bytes for the codes 10 to 40, else empty. */
    std::vector<char> achStr{};

    char *Str()
    {
        return achStr.empty() ? nullptr : achStr.data();
    }
};

/* One entry of a coverage's section list or of an E00 section index. */
struct AVCSection
{
    AVCFileKind eType = AVCFileUnknown;
    std::string osName{};
    std::string osFilename{};
    int nLineNum = 0;
    int nFeatureCount = -1;
};

/* ------------------------------------------------------------------------ */
/*      E00 line parser                                                     */
/* ------------------------------------------------------------------------ */

struct AVCE00ParseState
{
    AVCFileKind eFileType = AVCFileUnknown;
    int nPrecision = AVC_SINGLE_PREC;
    int iCurItem = 0;
    int numItems = 0;
    int nStartLineNum = 0;
    int nCurLineNum = 0;
    int nCurObjectId = 0;
    bool bForceEndOfSection = false;
    AVCFileKind eSuperSectionType = AVCFileUnknown;
    char *pszSectionHdrLine = nullptr;

    /* Tables. */
    AVCTableDefinition *psTableDef = nullptr;
    bool bTableHdrComplete = false;
    bool bTableHdrLineRead = false;
    int nTableE00RecLength = 0;
    int nTableRowsRead = 0;

    /* The current object, of the section's kind; null between sections. */
    AVCArcRecord *psArc = nullptr;
    AVCPolygonRecord *psPal = nullptr;
    AVCCentroidRecord *psCnt = nullptr;
    AVCLabelRecord *psLab = nullptr;
    AVCToleranceRecord *psTol = nullptr;
    AVCTextRecord *psTxt = nullptr;
    AVCRxpRecord *psRxp = nullptr;
    std::vector<AVCFieldValue> *pasFields = nullptr;
    char **papszPrjLines = nullptr;

    /* Row text of a table record. */
    std::vector<char> achBuf = std::vector<char>(2048);
};

AVCE00ParseState *AVCE00ParseStateCreate();
void AVCE00ParseStateFree(AVCE00ParseState *psInfo);
AVCFileKind AVCE00ParseSuperSectionHeader(AVCE00ParseState *psInfo,
                                          const char *pszLine);
AVCFileKind AVCE00ParseSectionHeader(AVCE00ParseState *psInfo,
                                     const char *pszLine);
bool AVCE00ParseSuperSectionEnd(AVCE00ParseState *psInfo,
                                const char *pszLine);
bool AVCE00ParseSectionEnd(AVCE00ParseState *psInfo, const char *pszLine,
                           bool bResetParseInfo);
/** The object completed by this line (owned by the state, overwritten by
 * the next object), or null. */
void *AVCE00ParseNextLine(AVCE00ParseState *psInfo, const char *pszLine);
void _AVCE00ParseDestroyCurObject(AVCE00ParseState *psInfo);
int _AVCE00ComputeRecSize(int numFields,
                          const AVCFieldDefinition *pasDef, bool bMapped);
bool _AVCE00ParseTableRecord(AVCE00ParseState *psInfo);

/* ------------------------------------------------------------------------ */
/*      E00 reader                                                          */
/* ------------------------------------------------------------------------ */

struct AVCE00Reader
{
    std::string osPath{};
    std::string osName{};
    AVCE00ParseState *psParseState = nullptr;
    AVCFileKind eCurFileType = AVCFileUnknown;
    std::vector<AVCSection> asSections{};
    bool bReadAllSections = true;
    VUQLFILE *fp = nullptr;
};

/** Null when the file is not an uncompressed E00 file with at least one
 * indexed section; the caller closes it with AVCE00ReaderClose. */
AVCE00Reader *AVCE00ReaderOpen(const char *pszPath);
void AVCE00ReaderClose(AVCE00Reader *psRead);
int AVCE00ReaderGotoSection(AVCE00Reader *psRead, const AVCSection *psSect,
                            bool bContinue);
/** Owned by the reader's parse state, valid until the next call. */
void *AVCE00ReaderNextObject(AVCE00Reader *psRead);
void *AVCE00ReaderFeedLine(AVCE00Reader *psRead, const char *pszLine);

/* ------------------------------------------------------------------------ */
/*      Binary coverage files                                               */
/* ------------------------------------------------------------------------ */

struct AVCCodePageInfo
{
    int nCodePage = 0;
    std::vector<char> achBuf{};
};

AVCCodePageInfo *AVCCodePageInfoCreate();
void AVCCodePageInfoFree(AVCCodePageInfo *psInfo);
/** The text itself or its conversion in the info's buffer. */
const char *AVCConvertFromArcEncoding(AVCCodePageInfo *psInfo,
                                      const char *pszText, int nLen);
/** Rewrites the path in place to the letter case of an existing file. */
void AVCResolveFilenameCase(std::string &osPath);

struct AVCRawBinReader
{
    VUQLFILE *fp = nullptr;
    std::string osPath{};
    bool bBigEndian = true;
    unsigned char abyBuf[1024] = {};
    int64_t nOffset = 0;
    int nCurSize = 0;
    int nCurPos = 0;
    int64_t nFileDataSize = -1;
    AVCCodePageInfo *psCP = nullptr;
    bool bQuietEOF = false;
};

AVCRawBinReader *AVCRawBinOpenFile(const char *pszPath, bool bBigEndian,
                                   AVCCodePageInfo *psCP);
void AVCRawBinCloseFile(AVCRawBinReader *psFile);
void AVCRawBinReadBytes(AVCRawBinReader *psFile, int nBytes,
                        unsigned char *pabyDst);
int16_t AVCRawBinGetInt16(AVCRawBinReader *psFile);
int32_t AVCRawBinGetInt32(AVCRawBinReader *psFile);
float AVCRawBinGetFloat(AVCRawBinReader *psFile);
double AVCRawBinGetDouble(AVCRawBinReader *psFile);
void AVCRawBinGetString(AVCRawBinReader *psFile, int nLen,
                        unsigned char *pabyDst);
bool AVCRawBinAtEnd(AVCRawBinReader *psFile);
void AVCRawBinSeek(AVCRawBinReader *psFile, int64_t nOffset, bool bRelative);
bool AVCRawBinFileIsAtLeast(AVCRawBinReader *psFile, int64_t nSize);
void AVCRawBinSetDataSize(AVCRawBinReader *psFile, int64_t nSize);

struct AVCBinFileHandle
{
    AVCRawBinReader *psRaw = nullptr;
    std::string osFilename{};
    AVCRawBinReader *psIndex = nullptr;
    void *hDBF = nullptr;
    int nCurDBFRecord = -1;
    AVCCoverLayout eLayout = AVCCoverTypeUnknown;
    AVCFileKind eFileType = AVCFileUnknown;
    int nPrecision = AVC_SINGLE_PREC;
    AVCTableDefinition *psTableDef = nullptr;

    AVCArcRecord *psArc = nullptr;
    AVCPolygonRecord *psPal = nullptr;
    AVCCentroidRecord *psCnt = nullptr;
    AVCLabelRecord *psLab = nullptr;
    AVCToleranceRecord *psTol = nullptr;
    AVCTextRecord *psTxt = nullptr;
    AVCRxpRecord *psRxp = nullptr;
    char **papszPrj = nullptr;
    std::vector<AVCFieldValue> *pasFields = nullptr;
};

AVCBinFileHandle *AVCBinReadOpenFile(const char *pszPath, const char *pszName,
                                     AVCCoverLayout eLayout, AVCFileKind eKind,
                                     AVCCodePageInfo *psCP);
/** Owned by the handle, overwritten by the next read. */
void *AVCBinReadNextObject(AVCBinFileHandle *psFile);
void *AVCBinReadObjectByIndex(AVCBinFileHandle *psFile, int nIndex);
void AVCBinReadCloseFile(AVCBinFileHandle *psFile);
std::vector<AVCFieldValue> *AVCBinReadTableRecord(AVCBinFileHandle *psFile);

/** Names of the usable tables (stored 32-character names); the base names
 * go to the out list when given. */
std::vector<std::string> AVCListInfoTables(const char *pszInfoPath,
                                           const char *pszCoverName,
                                           std::vector<std::string> *paosBase,
                                           AVCCoverLayout eLayout,
                                           AVCCodePageInfo *psCP);
bool AVCInfoFileExists(const char *pszInfoPath, const char *pszBasename,
                       const char *pszExt, AVCCoverLayout eLayout,
                       std::string *posResolved = nullptr);

struct AVCCoverageHandle
{
    std::string osCoverPath{};
    std::string osInfoPath{};
    std::string osCoverName{};
    AVCCoverLayout eLayout = AVCCoverTypeUnknown;
    std::vector<AVCSection> asSections{};
    AVCCodePageInfo *psCP = nullptr;
};

AVCCoverageHandle *AVCCoverageOpen(const char *pszPath);
void AVCCoverageClose(AVCCoverageHandle *psCover);
AVCCoverLayout AVCDetectCoverLayout(QSLConstList papszFiles);

#endif /* AVC_H_INCLUDED */
