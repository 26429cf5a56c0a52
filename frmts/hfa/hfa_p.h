/*
 * hfa_p.h: the classes of the HFA file library: the open-file record, the
 * entry tree, the self-describing dictionary with its types and fields, the
 * bands with their blocks and the run-length coder.
 */
#ifndef HFA_P_H_INCLUDED
#define HFA_P_H_INCLUDED

#include "hfa.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

class HFABand;
class HFADictionary;
class HFAType;

/* The open-file record. */
struct hfainfo
{
    VUQLFILE *fpFile = nullptr;
    char *pszDirectory = nullptr;
    char *pszLeafName = nullptr;
    char *pszSpillName = nullptr;
    int eAccessMode = 0; /* 0 read-only, 1 update */
    uint32_t nFileEnd = 0;
    uint32_t nRootOffset = 0;
    uint32_t nDictOffset = 0;
    int16_t nEntryHeaderSize = 0;
    int32_t nFormatVersion = 0;
    bool bEntriesDirty = false;
    HFAEntry *poRootEntry = nullptr;
    HFADictionary *poDict = nullptr;
    char *pszDictText = nullptr;
    int nRasterWidth = 0;
    int nRasterHeight = 0;
    int nBandCount = 0;
    HFABand **papoBands = nullptr;
    Eprj_MapInfo *psMapInfoCache = nullptr;
    Eprj_Datum *psDatumCache = nullptr;
    Eprj_ProParameters *psProParamsCache = nullptr;
    hfainfo *psDependentFile = nullptr;
    /* Offsets of the node headers read so far: a damaged file may link
     * one node from several places, which would make the tree endless. */
    std::set<uint32_t> oReadNodePositions{};
};

uint32_t HFAReserveSpace(hfainfo *psInfo, uint32_t nBytes);
/* Free the strings of a georeferencing record and the record. */
void HFAFreeMapInfo(Eprj_MapInfo *psMapInfo);
void HFAFreeDatum(Eprj_Datum *psDatum);
void HFAFreeProParameters(Eprj_ProParameters *psPro);
/* Frees a record whose file is already closed (or never opened). */
void HFAFreeRecord(hfainfo *psInfo);

/* Little-endian helpers over unaligned bytes. */
inline uint16_t HFAGetU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t HFAGetU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void HFAPutU16(uint8_t *p, uint16_t n)
{
    p[0] = static_cast<uint8_t>(n);
    p[1] = static_cast<uint8_t>(n >> 8);
}
inline void HFAPutU32(uint8_t *p, uint32_t n)
{
    p[0] = static_cast<uint8_t>(n);
    p[1] = static_cast<uint8_t>(n >> 8);
    p[2] = static_cast<uint8_t>(n >> 16);
    p[3] = static_cast<uint8_t>(n >> 24);
}

/* One row of the table that maps band metadata items to fields of nodes
 * under the band's node: node path (empty: the band's node), field kind
 * letter followed by the field path, item name, type of a created node
 * (empty: the item is not written when the node is missing). */
struct HFAAuxMetadataRow
{
    const char *pszNodePath;
    const char *pszTypedField;
    const char *pszItem;
    const char *pszNodeType;
};
/* The rows, ended by a row of nulls. */
const HFAAuxMetadataRow *HFAGetAuxMetadataTable();

/* Formatted output of the dumps, with "." as decimal point whatever the
 * locale. */
void HFADumpPrintf(FILE *fp, QOX_FORMAT_STRING(const char *pszFormat), ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);

/************************************************************************/
/*                              HFAField                                */
/************************************************************************/

class HFAField
{
  public:
    int nFixedSize = 0;
    int nItemCount = 0;
    char chPointerMarker = '\0';
    char chItemType = '\0';
    char *pszObjectTypeName = nullptr;
    HFAType *poObjectType = nullptr;
    char **papszEnumNames = nullptr;
    char *pszFieldName = nullptr;
    char szNumberText[28] = {};

    HFAField() = default;
    ~HFAField();
    HFAField(const HFAField &) = delete;
    HFAField &operator=(const HFAField &) = delete;

    const char *Initialize(const char *pszInput);
    bool CompleteDefn(HFADictionary *poDict);
    void Dump(FILE *fp);

    int GetInstSize(const uint8_t *pabyData, int nDataSize,
                    std::set<HFAField *> &oVisited);
    int GetInstCount(const uint8_t *pabyData, int nDataSize);
    bool GetInstValue(const char *pszRemainder, int nIndex,
                      const uint8_t *pabyData, uint32_t nDataOffset,
                      int nDataSize, char chReqType, void *pReqReturn,
                      int *pnRemaining = nullptr);
    QOXErr SetInstValue(const char *pszRemainder, int nIndex,
                        uint8_t *pabyData, uint32_t nDataOffset,
                        int nDataSize, char chReqType, void *pValue);
    void DumpInstValue(FILE *fp, const uint8_t *pabyData,
                       uint32_t nDataOffset, int nDataSize,
                       const char *pszPrefix);
};

/************************************************************************/
/*                               HFAType                                */
/************************************************************************/

class HFAType
{
    bool bCompleting = false;

  public:
    char *pszTypeName = nullptr;
    std::vector<HFAField *> apoFields{};
    int nFixedSize = 0;

    HFAType() = default;
    ~HFAType();
    HFAType(const HFAType &) = delete;
    HFAType &operator=(const HFAType &) = delete;

    const char *Initialize(const char *pszInput);
    bool CompleteDefn(HFADictionary *poDict);
    void Dump(FILE *fp);

    int GetInstSize(const uint8_t *pabyData, int nDataSize,
                    std::set<HFAField *> &oVisited);
    int GetInstCount(const char *pszFieldPath, const uint8_t *pabyData,
                     uint32_t nDataOffset, int nDataSize);
    bool GetInstValue(const char *pszFieldPath, const uint8_t *pabyData,
                      uint32_t nDataOffset, int nDataSize, char chReqType,
                      void *pReqReturn, int *pnRemaining = nullptr);
    QOXErr SetInstValue(const char *pszFieldPath, uint8_t *pabyData,
                        uint32_t nDataOffset, int nDataSize, char chReqType,
                        void *pValue);
    void DumpInstValue(FILE *fp, const uint8_t *pabyData,
                       uint32_t nDataOffset, int nDataSize,
                       const char *pszPrefix);
};

/************************************************************************/
/*                            HFADictionary                             */
/************************************************************************/

class HFADictionary
{
  public:
    std::vector<HFAType *> apoTypes{};
    QOXString osText{};
    bool bTextDirty = false;

    explicit HFADictionary(const char *pszDictionary);
    ~HFADictionary();
    HFADictionary(const HFADictionary &) = delete;
    HFADictionary &operator=(const HFADictionary &) = delete;

    HFAType *FindType(const char *pszName);
    void AddType(HFAType *poType);
    static int ItemTypeSize(char chType);
    void Dump(FILE *fp);
};

/* The dictionary text of every new file (terminated by ",."). */
extern const char *const apszHFANewFileDictionary[];
std::string HFAGetNewFileDictionary();

/************************************************************************/
/*                               HFAEntry                               */
/************************************************************************/

class HFAEntry
{
    bool bDirty = false;
    uint32_t nFilePos = 0;
    hfainfo *psInfo = nullptr;
    HFAEntry *poParent = nullptr;
    HFAEntry *poPrev = nullptr;
    uint32_t nNextPos = 0;
    HFAEntry *poNext = nullptr;
    uint32_t nChildPos = 0;
    HFAEntry *poChild = nullptr;
    char szName[64] = {};
    char szTypeName[32] = {};
    HFAType *poType = nullptr;
    uint32_t nDataPos = 0;
    uint32_t nDataSize = 0;
    uint8_t *pabyData = nullptr;
    bool bOwnsFileRecord = false;

    HFAEntry() = default;
    void LoadData();
    bool GetFieldValue(const char *pszFieldPath, char chReqType,
                       void *pReqReturn, int *pnRemaining);
    QOXErr SetFieldValue(const char *pszFieldPath, char chReqType,
                         void *pValue);
    bool LoopsBackTo(uint32_t nPos) const;
    void FindDescendantsRec(std::vector<HFAEntry *> &apoRes,
                            const char *pszName, const char *pszType,
                            int nDepth, bool &bFailed);

  public:
    /* A free-standing entry over an embedded MIF object: owns a private
     * record and dictionary, and takes ownership of pabyDataIn. */
    HFAEntry(const char *pszDictionary, const char *pszTypeName,
             int nDataSizeIn, uint8_t *pabyDataIn);
    virtual ~HFAEntry();
    HFAEntry(const HFAEntry &) = delete;
    HFAEntry &operator=(const HFAEntry &) = delete;

    static HFAEntry *ReadNode(hfainfo *psInfo, uint32_t nPos,
                              HFAEntry *poParent, HFAEntry *poPrev);
    static HFAEntry *CreateNode(hfainfo *psInfo, const char *pszNodeName,
                                const char *pszTypeName, HFAEntry *poParent);
    static HFAEntry *CreateFromMIFObject(HFAEntry *poContainer,
                                         const char *pszMIFObjectPath);

    HFAEntry *GetChild();
    HFAEntry *GetNext();
    HFAEntry *GetParent()
    {
        return poParent;
    }
    HFAEntry *GetPrev()
    {
        return poPrev;
    }
    HFAEntry *GetNamedChild(const char *pszName);
    std::vector<HFAEntry *> FindDescendants(const char *pszName,
                                            const char *pszType);

    const char *GetName() const
    {
        return szName;
    }
    void SetName(const char *pszNodeName);
    const char *GetType() const
    {
        return szTypeName;
    }
    uint32_t GetFilePos() const
    {
        return nFilePos;
    }
    uint32_t GetDataPos() const
    {
        return nDataPos;
    }
    uint32_t GetDataSize() const
    {
        return nDataSize;
    }
    bool IsDirty() const
    {
        return bDirty;
    }
    hfainfo *GetInfo()
    {
        return psInfo;
    }
    HFAType *GetTypeDefn();
    uint8_t *GetData()
    {
        LoadData();
        return pabyData;
    }
    uint8_t *EnsureDataSize(int nNewSize);
    void MarkDirty();

    bool GetFieldValueEx(const char *pszFieldPath, char chReqType,
                         void *pReqReturn, int *pnRemaining = nullptr)
    {
        return GetFieldValue(pszFieldPath, chReqType, pReqReturn,
                             pnRemaining);
    }
    int GetFieldCount(const char *pszFieldPath, QOXErr *peErr = nullptr);
    int GetIntField(const char *pszFieldPath, QOXErr *peErr = nullptr);
    double GetDoubleField(const char *pszFieldPath, QOXErr *peErr = nullptr);
    const char *GetStringField(const char *pszFieldPath,
                               QOXErr *peErr = nullptr,
                               int *pnRemaining = nullptr);
    int64_t GetBigIntField(const char *pszFieldPath, QOXErr *peErr = nullptr);

    QOXErr SetIntField(const char *pszFieldPath, int nValue);
    QOXErr SetDoubleField(const char *pszFieldPath, double dfValue);
    QOXErr SetStringField(const char *pszFieldPath, const char *pszValue);

    void DumpFieldValues(FILE *fp, const char *pszPrefix = nullptr);

    void AssignFilePositions();
    QOXErr WriteToFile();
    static void DetachAndDelete(HFAEntry *poEntry);
};

/************************************************************************/
/*                               HFABand                                */
/************************************************************************/

class HFABand
{
    QOXErr ReadBlockTable();
    QOXErr ReadSpillBlockTable();
    void FillEmptyBlock(void *pData);
    void ReserveBlockSpace(int iBlock, uint32_t nBytes);

  public:
    hfainfo *psInfo = nullptr;
    HFAEntry *poNode = nullptr;
    EPTType eDataType = EPT_u8;
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nBlocksPerRow = 0;
    int nBlocksPerColumn = 0;
    int nBlocks = 0;

    std::vector<uint64_t> anBlockOffset{};
    std::vector<uint32_t> anBlockBytes{};
    std::vector<int> anBlockFlags{};
    bool bBlockTableLoaded = false;

    VUQLFILE *fpSpill = nullptr;
    uint64_t nSpillDataStart = 0;
    uint64_t nSpillBlockBytes = 0;
    int nStackLayerCount = 0;
    int nStackLayerIndex = 0;

    int nColorCount = -1;
    double *apadfColorColumns[4] = {nullptr, nullptr, nullptr, nullptr};
    double *padfColorBins = nullptr;

    bool bNoDataSet = false;
    double dfNoData = 0.0;

    bool bOverviewsPending = true;
    std::vector<HFABand *> apoOverviews{};

    QOXString osBandName{};

    HFABand(hfainfo *psInfoIn, HFAEntry *poNodeIn);
    ~HFABand();
    HFABand(const HFABand &) = delete;
    HFABand &operator=(const HFABand &) = delete;

    QOXErr GetRasterBlock(int nXBlock, int nYBlock, void *pData,
                          int nDataSize);
    QOXErr SetRasterBlock(int nXBlock, int nYBlock, void *pData);
    QOXErr GetPCT(int *pnColors, double **ppadfRed, double **ppadfGreen,
                  double **ppadfBlue, double **ppadfAlpha,
                  double **ppadfBins);
    QOXErr SetPCT(int nColors, const double *padfRed, const double *padfGreen,
                  const double *padfBlue, const double *padfAlpha);
    QOXErr SetNoDataValue(double dfValue);
    const char *GetBandName();
    void SetBandName(const char *pszName);
    QOXErr LoadOverviews();
    int CreateOverview(int nOverviewLevel, const char *pszResampling);
    int GetOverviewCount()
    {
        LoadOverviews();
        return static_cast<int>(apoOverviews.size());
    }
};

double *HFAReadPCTBins(HFAEntry *poBinFunction, int nPCTColors);

/************************************************************************/
/*                             HFACompress                              */
/************************************************************************/

class HFACompress
{
    const uint8_t *m_pData;
    uint32_t m_nDataSize;
    EPTType m_eDataType;
    int m_nDataTypeNumBits;
    uint32_t m_nBlockCount;

    uint8_t *m_pCounts = nullptr;
    uint8_t *m_pCurrCount = nullptr;
    uint32_t m_nSizeCounts = 0;
    uint8_t *m_pValues = nullptr;
    uint8_t *m_pCurrValues = nullptr;
    uint32_t m_nSizeValues = 0;
    uint32_t m_nMin = 0;
    uint32_t m_nNumRuns = 0;
    uint8_t m_nNumBits = 0;

    uint32_t ValueAt(uint32_t iPixel) const;
    void EncodeCount(uint32_t nRepeat);
    void AppendRun(uint32_t nValue, uint32_t nRepeat);

  public:
    HFACompress(const void *pData, uint32_t nBlockSize, EPTType eDataType);
    ~HFACompress();
    HFACompress(const HFACompress &) = delete;
    HFACompress &operator=(const HFACompress &) = delete;

    bool IsValid() const
    {
        return m_pCounts != nullptr && m_pValues != nullptr;
    }
    bool Compress();
    void FindRange(uint32_t *pnMin, uint8_t *pnNumBits) const;
    static bool IsCompressible(EPTType eDataType);

    const uint8_t *GetCounts() const
    {
        return m_pCounts;
    }
    uint32_t GetCountSize() const
    {
        return m_nSizeCounts;
    }
    const uint8_t *GetValues() const
    {
        return m_pValues;
    }
    uint32_t GetValueSize() const
    {
        return m_nSizeValues;
    }
    uint32_t GetMin() const
    {
        return m_nMin;
    }
    uint32_t GetNumRuns() const
    {
        return m_nNumRuns;
    }
    uint8_t GetNumBits() const
    {
        return m_nNumBits;
    }
};

QOXErr HFADecompressBlock(const uint8_t *pabyCData, int nSrcBytes,
                          uint8_t *pabyDest, int nMaxPixels,
                          EPTType eDataType);

#endif /* HFA_P_H_INCLUDED */
