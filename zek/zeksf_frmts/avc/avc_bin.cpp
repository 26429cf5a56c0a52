/*
 * avc_bin.cpp: the files of a binary coverage: headers and records of every
 * geometry kind, random access through the index files, INFO and dBase
 * attribute tables, and the coverage directory with its section list.
 */
#include "avc.h"

#include "../shape/shp_vuq.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint32_t MAX_COUNT = 104857600U;

bool AboveU(int32_t n, uint32_t nLimit)
{
    return static_cast<uint32_t>(n) > nLimit;
}

int HeaderStart(AVCCoverLayout eLayout)
{
    return eLayout == AVCCoverPC ? 256 : 0;
}

bool EmptyBuffer(const AVCRawBinReader *psRaw)
{
    return psRaw->nCurSize == 0;
}

double GetCoord(AVCRawBinReader *psRaw, int nPrecision)
{
    return nPrecision == AVC_SINGLE_PREC ? AVCRawBinGetFloat(psRaw)
                                         : AVCRawBinGetDouble(psRaw);
}

int64_t Consumed(const AVCRawBinReader *psRaw, int64_t nStart)
{
    return psRaw->nOffset + psRaw->nCurPos - nStart;
}

int64_t CurPos(const AVCRawBinReader *psRaw)
{
    return psRaw->nOffset + psRaw->nCurPos;
}

void GetVertex(AVCRawBinReader *psRaw, int nPrecision, AVCVertex *psV)
{
    psV->x = GetCoord(psRaw, nPrecision);
    psV->y = GetCoord(psRaw, nPrecision);
}

/* A count above the in-memory limit must be backed by a file that can
 * hold that many items of nItemBytes each. */
bool CountFits(AVCRawBinReader *psRaw, int64_t nCount, int nItemBytes)
{
    if (nCount < 0 || nCount > MAX_COUNT)
        return false;
    return nCount <= AVC_MAX_RECORD_ITEMS ||
           AVCRawBinFileIsAtLeast(psRaw, nCount * nItemBytes);
}

/* Id and size words opening a polygon or centroid record. */
bool ReadRecordHead(AVCRawBinReader *psRaw, int32_t *pnId, int32_t *pnRecSize)
{
    *pnId = AVCRawBinGetInt32(psRaw);
    *pnRecSize = AVCRawBinGetInt32(psRaw);
    return !AboveU(*pnRecSize, MAX_COUNT) && !AVCRawBinAtEnd(psRaw);
}

/* Reads nCount items, failing as soon as the data runs dry. */
template <class F>
bool ReadItems(AVCRawBinReader *psRaw, int32_t nCount, F fnReadItem)
{
    for (int32_t i = 0; i < nCount; i++)
    {
        fnReadItem(i);
        if (EmptyBuffer(psRaw))
            return false;
    }
    return true;
}

/* Skips to the end of a record of 8 + 2 * nRecSize bytes. */
void SkipToRecordEnd(AVCRawBinReader *psRaw, int64_t nStart, int32_t nRecSize)
{
    const int64_t nLen = 8 + 2 * static_cast<int64_t>(nRecSize);
    const int64_t nDone = Consumed(psRaw, nStart);
    if (nDone < nLen)
        AVCRawBinSeek(psRaw, nLen - nDone, true);
}

/* Returns -1 on failure, else the precision found. */
int ReadHeader(AVCRawBinReader *psRaw, AVCCoverLayout eLayout,
               int32_t *pnSignature, int32_t *pnPrecValue)
{
    const int nStart = HeaderStart(eLayout);
    AVCRawBinSeek(psRaw, nStart, false);
    *pnSignature = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return -1;
    *pnPrecValue = AVCRawBinGetInt32(psRaw);
    AVCRawBinGetInt32(psRaw); /* record size */
    AVCRawBinSeek(psRaw, 12, true);
    const int32_t nLength = AVCRawBinGetInt32(psRaw);
    if (AboveU(nLength, 1073741695U))
        return -1;
    AVCRawBinSetDataSize(psRaw, nStart + 2 * static_cast<int64_t>(nLength));
    AVCRawBinSeek(psRaw, nStart + 100, false);
    return (static_cast<uint32_t>(*pnPrecValue) <= 1000 ||
            eLayout == AVCCoverPC)
               ? AVC_SINGLE_PREC
               : AVC_DOUBLE_PREC;
}

bool ReadArc(AVCRawBinReader *psRaw, int nPrec, AVCArcRecord *psArc)
{
    const int64_t nStart = CurPos(psRaw);
    psArc->nArcId = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    const int32_t nRecSize = AVCRawBinGetInt32(psRaw);
    if (AboveU(nRecSize, MAX_COUNT))
        return false;
    psArc->nUserId = AVCRawBinGetInt32(psRaw);
    psArc->nFNode = AVCRawBinGetInt32(psRaw);
    psArc->nTNode = AVCRawBinGetInt32(psRaw);
    psArc->nLPoly = AVCRawBinGetInt32(psRaw);
    psArc->nRPoly = AVCRawBinGetInt32(psRaw);
    const int32_t nVert = AVCRawBinGetInt32(psRaw);
    if (!CountFits(psRaw, nVert, nPrec == AVC_SINGLE_PREC ? 8 : 16))
        return false;
    psArc->numVertices = nVert;
    psArc->asVertices.resize(nVert);
    if (!ReadItems(psRaw, nVert, [&](int32_t i)
                   { GetVertex(psRaw, nPrec, &psArc->asVertices[i]); }))
        return false;
    SkipToRecordEnd(psRaw, nStart, nRecSize);
    return true;
}

bool ReadPolygon(AVCRawBinReader *psRaw, int nPrec, AVCPolygonRecord *psPal)
{
    const int64_t nStart = CurPos(psRaw);
    int32_t nRecSize = 0;
    if (!ReadRecordHead(psRaw, &psPal->nPolyId, &nRecSize))
        return false;
    GetVertex(psRaw, nPrec, &psPal->sMin);
    GetVertex(psRaw, nPrec, &psPal->sMax);
    const int32_t nArcs = AVCRawBinGetInt32(psRaw);
    if (!CountFits(psRaw, nArcs, 12))
        return false;
    psPal->numArcs = nArcs;
    psPal->asArcs.resize(nArcs);
    if (!ReadItems(psRaw, nArcs,
                   [&](int32_t i)
                   {
                       AVCPalArc &sArc = psPal->asArcs[i];
                       sArc.nArcId = AVCRawBinGetInt32(psRaw);
                       sArc.nFNode = AVCRawBinGetInt32(psRaw);
                       sArc.nAdjPoly = AVCRawBinGetInt32(psRaw);
                   }))
        return false;
    SkipToRecordEnd(psRaw, nStart, nRecSize);
    return true;
}

bool ReadCentroid(AVCRawBinReader *psRaw, int nPrec, AVCCentroidRecord *psCnt)
{
    const int64_t nStart = CurPos(psRaw);
    int32_t nRecSize = 0;
    if (!ReadRecordHead(psRaw, &psCnt->nPolyId, &nRecSize))
        return false;
    GetVertex(psRaw, nPrec, &psCnt->sCoord);
    const int32_t nLabels = AVCRawBinGetInt32(psRaw);
    if (!CountFits(psRaw, nLabels, 4))
        return false;
    psCnt->numLabels = nLabels;
    psCnt->anLabelIds.resize(nLabels);
    if (!ReadItems(psRaw, nLabels, [&](int32_t i)
                   { psCnt->anLabelIds[i] = AVCRawBinGetInt32(psRaw); }))
        return false;
    SkipToRecordEnd(psRaw, nStart, nRecSize);
    return true;
}

bool ReadLabel(AVCRawBinReader *psRaw, int nPrec, AVCLabelRecord *psLab)
{
    psLab->nValue = AVCRawBinGetInt32(psRaw);
    psLab->nPolyId = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    GetVertex(psRaw, nPrec, &psLab->sCoord1);
    GetVertex(psRaw, nPrec, &psLab->sCoord2);
    GetVertex(psRaw, nPrec, &psLab->sCoord3);
    return true;
}

bool ReadTol(AVCRawBinReader *psRaw, int nPrec, AVCToleranceRecord *psTol)
{
    psTol->nIndex = AVCRawBinGetInt32(psRaw);
    psTol->nFlag = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    psTol->dValue = GetCoord(psRaw, nPrec);
    return true;
}

bool ReadRxp(AVCRawBinReader *psRaw, AVCRxpRecord *psRxp)
{
    psRxp->n1 = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    psRxp->n2 = AVCRawBinGetInt32(psRaw);
    return true;
}

bool VertexCountsOk(AVCRawBinReader *psRaw, int nPrec, int32_t nLine,
                    int32_t nArrow)
{
    if (nLine == INT_MIN || nArrow == INT_MIN)
        return false;
    const int64_t nTotal =
        std::llabs(static_cast<int64_t>(nLine)) + std::llabs(nArrow);
    return CountFits(psRaw, nTotal, nPrec == AVC_SINGLE_PREC ? 8 : 16);
}

bool ReadText(AVCRawBinReader *psRaw, int nPrec, AVCTextRecord *psTxt)
{
    const int64_t nStart = CurPos(psRaw);
    psTxt->nTxtId = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    const int32_t nRecSize = AVCRawBinGetInt32(psRaw);
    if (AboveU(nRecSize, MAX_COUNT))
        return false;
    psTxt->nUserId = AVCRawBinGetInt32(psRaw);
    psTxt->nLevel = AVCRawBinGetInt32(psRaw);
    psTxt->fAuxFloat = AVCRawBinGetFloat(psRaw);
    psTxt->nSymbol = AVCRawBinGetInt32(psRaw);
    psTxt->numVerticesLine = AVCRawBinGetInt32(psRaw);
    psTxt->nAuxInt = AVCRawBinGetInt32(psRaw);
    const int32_t nChars = AVCRawBinGetInt32(psRaw);
    if (AboveU(nChars, AVC_MAX_RECORD_ITEMS))
        return false;
    psTxt->numChars = nChars;
    psTxt->numVerticesArrow = AVCRawBinGetInt32(psRaw);
    for (auto &n : psTxt->anJust1)
        n = AVCRawBinGetInt16(psRaw);
    for (auto &n : psTxt->anJust2)
        n = AVCRawBinGetInt16(psRaw);
    psTxt->dHeight = GetCoord(psRaw, nPrec);
    psTxt->dHeight2 = GetCoord(psRaw, nPrec);
    psTxt->dHeight3 = GetCoord(psRaw, nPrec);

    const int nStored = ((nChars + 3) / 4) * 4;
    std::vector<unsigned char> aby(static_cast<size_t>(nStored) + 1);
    AVCRawBinGetString(psRaw, nStored, aby.data());
    if (EmptyBuffer(psRaw))
        return false;
    psTxt->achText.assign(aby.begin(), aby.begin() + nChars);
    psTxt->achText.push_back('\0');

    if (!VertexCountsOk(psRaw, nPrec, psTxt->numVerticesLine,
                        psTxt->numVerticesArrow))
        return false;
    const size_t nTotal =
        static_cast<size_t>(std::abs(psTxt->numVerticesLine)) +
        std::abs(psTxt->numVerticesArrow);
    psTxt->asVertices.resize(nTotal);
    for (auto &v : psTxt->asVertices)
    {
        GetVertex(psRaw, nPrec, &v);
        if (EmptyBuffer(psRaw))
            return false;
    }
    SkipToRecordEnd(psRaw, nStart, nRecSize);
    return true;
}

bool ReadPCText(AVCRawBinReader *psRaw, int nPrec, AVCTextRecord *psTxt)
{
    psTxt->nTxtId = AVCRawBinGetInt32(psRaw);
    if (AVCRawBinAtEnd(psRaw))
        return false;
    const int32_t nRecSize = AVCRawBinGetInt32(psRaw);
    if (AboveU(nRecSize, MAX_COUNT))
        return false;
    psTxt->nLevel = AVCRawBinGetInt32(psRaw);
    const int32_t nCode = AVCRawBinGetInt32(psRaw);
    const int32_t nLine = std::min(nCode, 4) + 1;
    if (nCode == INT_MIN || std::abs(nLine) < 2 ||
        !VertexCountsOk(psRaw, nPrec, nLine, 0))
        return false;
    const int n = std::abs(nLine);
    psTxt->numVerticesLine = nLine;
    psTxt->asVertices.assign(n, AVCVertex());
    for (int i = 1; i < n; i++)
    {
        GetVertex(psRaw, nPrec, &psTxt->asVertices[i]);
    }
    psTxt->asVertices[0] = psTxt->asVertices[1];
    AVCRawBinSeek(psRaw,
                  nPrec == AVC_SINGLE_PREC ? 68 - 8 * n : 136 - 16 * n, true);
    psTxt->dHeight = GetCoord(psRaw, nPrec);
    psTxt->fAuxFloat = AVCRawBinGetFloat(psRaw);
    psTxt->nSymbol = AVCRawBinGetInt32(psRaw);
    int32_t nChars = AVCRawBinGetInt32(psRaw);
    if (nChars < 0)
        return false;
    const int64_t nTextLen =
        2 * static_cast<int64_t>(nRecSize) -
        (nPrec == AVC_SINGLE_PREC ? 84 : 148);
    if (nTextLen < 0)
        return false;
    nChars = static_cast<int32_t>(std::min<int64_t>(nChars, nTextLen));
    std::vector<unsigned char> aby(static_cast<size_t>(nTextLen) + 1);
    AVCRawBinGetString(psRaw, static_cast<int>(nTextLen), aby.data());
    psTxt->numChars = nChars;
    psTxt->achText.assign(aby.begin(), aby.begin() + nChars);
    psTxt->achText.push_back('\0');
    psTxt->nUserId = 0;
    psTxt->numVerticesArrow = 0;
    psTxt->nAuxInt = 0;
    memset(psTxt->anJust1, 0, sizeof(psTxt->anJust1));
    memset(psTxt->anJust2, 0, sizeof(psTxt->anJust2));
    psTxt->dHeight2 = 0;
    psTxt->dHeight3 = 0;
    return true;
}

void FreeRecords(AVCBinFileHandle *psFile)
{
    delete psFile->psArc;
    delete psFile->psPal;
    delete psFile->psCnt;
    delete psFile->psLab;
    delete psFile->psTol;
    delete psFile->psTxt;
    delete psFile->psRxp;
    delete psFile->pasFields;
    delete psFile->psTableDef;
    QSLDestroy(psFile->papszPrj);
}

/* ---------------------------------------------------------------------- */
/*      Tables                                                            */
/* ---------------------------------------------------------------------- */

std::string TrimRight(std::string os)
{
    while (!os.empty() && isspace(static_cast<unsigned char>(os.back())))
        os.pop_back();
    return os;
}

/* A fixed-size entry read whole, then decoded in the file's byte order. */
class Entry
{
    std::vector<unsigned char> m_aby;
    size_t m_nPos = 0;
    bool m_bBig;

  public:
    Entry(AVCRawBinReader *psRaw, size_t nSize, bool *pbOk)
        : m_aby(nSize), m_bBig(psRaw->bBigEndian)
    {
        psRaw->bQuietEOF = true;
        AVCRawBinReadBytes(psRaw, static_cast<int>(nSize), m_aby.data());
        psRaw->bQuietEOF = false;
        *pbOk = !EmptyBuffer(psRaw);
    }
    template <class T> T Get()
    {
        unsigned char ab[sizeof(T)];
        memcpy(ab, m_aby.data() + m_nPos, sizeof(T));
        if (m_bBig)
            std::reverse(ab, ab + sizeof(T));
        m_nPos += sizeof(T);
        T v;
        memcpy(&v, ab, sizeof(T));
        return v;
    }
    void Text(char *pszDst, size_t nLen, AVCCodePageInfo *psCP)
    {
        memcpy(pszDst, m_aby.data() + m_nPos, nLen);
        pszDst[nLen] = '\0';
        const char *pszConv =
            AVCConvertFromArcEncoding(psCP, pszDst, static_cast<int>(nLen));
        if (pszConv != pszDst)
            memcpy(pszDst, pszConv, std::min(nLen, strlen(pszConv) + 1));
        m_nPos += nLen;
    }
    void Skip(size_t n)
    {
        m_nPos += n;
    }
};

/* One 380-byte entry of the INFO directory file; false at its end. */
bool ReadDirEntry(AVCRawBinReader *psRaw, AVCTableDefinition *psDef)
{
    if (AVCRawBinAtEnd(psRaw))
        return false;
    bool bOk = false;
    Entry o(psRaw, 380, &bOk);
    if (!bOk)
        return false;
    o.Text(psDef->szTableName, 32, psRaw->psCP);
    char szBase[9];
    o.Text(szBase, 8, psRaw->psCP);
    std::string osBase(szBase, strnlen(szBase, 7));
    while (osBase.size() > 1 && osBase.back() == ' ')
        osBase.pop_back();
    QOXsnprintf(psDef->szInfoFile, sizeof(psDef->szInfoFile), "%s",
                osBase.c_str());
    psDef->numFields = o.Get<int16_t>();
    psDef->nRecSize = o.Get<int16_t>();
    o.Skip(18);
    psDef->bDeletedFlag = o.Get<int16_t>();
    psDef->numRecords = o.Get<int32_t>();
    o.Skip(10);
    psDef->szExternal[0] = static_cast<char>(o.Get<uint8_t>());
    psDef->szExternal[1] = static_cast<char>(o.Get<uint8_t>());
    psDef->szExternal[2] = '\0';
    return true;
}

std::string DirFileName(const char *pszInfoPath, AVCCoverLayout eLayout)
{
    std::string os = std::string(pszInfoPath) +
                     (eLayout == AVCCoverWeird ? "arcdr9" : "arc.dir");
    AVCResolveFilenameCase(os);
    return os;
}

bool ReadFieldDef(AVCRawBinReader *psRaw, AVCFieldDefinition *psDef)
{
    bool bOk = false;
    Entry o(psRaw, 144, &bOk);
    if (!bOk)
        return false;
    o.Text(psDef->szName, 16, psRaw->psCP);
    psDef->nSize = o.Get<int16_t>();
    psDef->v2 = o.Get<int16_t>();
    psDef->nOffset = o.Get<int16_t>();
    psDef->v4 = o.Get<int16_t>();
    psDef->v5 = o.Get<int16_t>();
    psDef->nFmtWidth = o.Get<int16_t>();
    psDef->nFmtPrec = o.Get<int16_t>();
    psDef->nType1 = o.Get<int16_t>();
    psDef->nType2 = o.Get<int16_t>();
    psDef->v10 = o.Get<int16_t>();
    psDef->v11 = o.Get<int16_t>();
    psDef->v12 = o.Get<int16_t>();
    psDef->v13 = o.Get<int16_t>();
    o.Text(psDef->szAltName, 16, psRaw->psCP);
    o.Skip(56);
    psDef->nIndex = o.Get<int16_t>();
    return true;
}

void AllocFieldValues(AVCBinFileHandle *psFile)
{
    const AVCTableDefinition *psDef = psFile->psTableDef;
    psFile->pasFields = new std::vector<AVCFieldValue>(
        psDef->numFields > 0 ? psDef->numFields : 0);
    for (int i = 0; i < psDef->numFields; i++)
    {
        const AVCFieldDefinition &s = psDef->asFieldDef[i];
        if (s.nType1 >= 1 && s.nType1 <= 4)
            (*psFile->pasFields)[i].achStr.assign(
                static_cast<size_t>(std::max<int>(0, s.nSize)) + 1, '\0');
    }
}

AVCBinFileHandle *OpenInfoTable(const char *pszInfoPath,
                                const char *pszTableName,
                                AVCCoverLayout eLayout, AVCCodePageInfo *psCP)
{
    const bool bBig = eLayout != AVCCoverPC;
    AVCRawBinReader *psDir = nullptr;
    {
        const std::string osDir = DirFileName(pszInfoPath, eLayout);
        VUQStatRecord sStat;
        if (VUQStatL(osDir.c_str(), &sStat) == 0)
            psDir = AVCRawBinOpenFile(osDir.c_str(), bBig, psCP);
    }
    auto *psDef = new AVCTableDefinition();
    bool bFound = false;
    const size_t nReqLen = strlen(pszTableName);
    while (psDir != nullptr && ReadDirEntry(psDir, psDef))
    {
        if (psDef->bDeletedFlag == 0 &&
            EQUALN(psDef->szTableName, pszTableName, nReqLen) &&
            AVCInfoFileExists(pszInfoPath, psDef->szInfoFile, "dat",
                              eLayout) &&
            AVCInfoFileExists(pszInfoPath, psDef->szInfoFile, "nit", eLayout))
        {
            bFound = true;
            break;
        }
    }
    AVCRawBinCloseFile(psDir);
    if (!bFound)
    {
        delete psDef;
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open table %s",
                 pszTableName);
        return nullptr;
    }
    if (psDef->numFields < 0 || psDef->numFields > 32766)
    {
        delete psDef;
        QOXError(QE_Failure, QOXE_CannotOpen, "Invalid numFields in %s",
                 pszTableName);
        return nullptr;
    }

    std::string osDat;
    AVCInfoFileExists(pszInfoPath, psDef->szInfoFile, "dat", eLayout, &osDat);
    if (EQUALN(psDef->szExternal, "XX", 2))
    {
        AVCRawBinReader *psExt = AVCRawBinOpenFile(osDat.c_str(), bBig, psCP);
        if (psExt == nullptr)
        {
            delete psDef;
            return nullptr;
        }
        unsigned char aby[81] = {};
        psExt->bQuietEOF = true;
        AVCRawBinReadBytes(psExt, 80, aby);
        AVCRawBinCloseFile(psExt);
        osDat = std::string(pszInfoPath) +
                TrimRight(std::string(reinterpret_cast<char *>(aby)));
        AVCResolveFilenameCase(osDat);
    }

    std::string osNit;
    AVCInfoFileExists(pszInfoPath, psDef->szInfoFile, "nit", eLayout, &osNit);
    AVCRawBinReader *psNit = AVCRawBinOpenFile(osNit.c_str(), bBig, psCP);
    if (psNit == nullptr)
    {
        delete psDef;
        return nullptr;
    }
    psDef->asFieldDef.resize(psDef->numFields);
    int iField = 0;
    while (iField < psDef->numFields)
    {
        AVCFieldDefinition sDef;
        if (AVCRawBinAtEnd(psNit) || !ReadFieldDef(psNit, &sDef) ||
            sDef.nSize < 0)
        {
            AVCRawBinCloseFile(psNit);
            delete psDef;
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed reading table field info for table %s File may "
                     "be corrupt?",
                     pszTableName);
            return nullptr;
        }
        if (sDef.nIndex > 0)
            psDef->asFieldDef[iField++] = sDef;
    }
    AVCRawBinCloseFile(psNit);

    auto *psFile = new AVCBinFileHandle();
    psFile->eLayout = AVCCoverV7;
    psFile->eFileType = AVCFileTABLE;
    psFile->nPrecision = AVC_SINGLE_PREC;
    psFile->psTableDef = psDef;
    VUQStatRecord sStat;
    if (psDef->numRecords > 0 && VUQStatL(osDat.c_str(), &sStat) == 0)
    {
        psFile->psRaw = AVCRawBinOpenFile(osDat.c_str(), bBig, psCP);
        if (psFile->psRaw == nullptr)
        {
            AVCBinReadCloseFile(psFile);
            return nullptr;
        }
        psFile->osFilename = osDat;
        if (psDef->nRecSize > 0)
        {
            const int64_t nRows =
                static_cast<int64_t>(sStat.st_size) / psDef->nRecSize;
            if (nRows != psDef->numRecords)
                psDef->numRecords =
                    static_cast<int32_t>(std::min<int64_t>(nRows, INT_MAX));
        }
    }
    else
    {
        psDef->numRecords = 0;
    }
    AllocFieldValues(psFile);
    return psFile;
}

AVCBinFileHandle *OpenDBFTable(const char *pszDBF, const char *pszTableName)
{
    SAHooks sHooks = *VUQShapeGetHooks(FALSE);
    DBFHandle hDBF = DBFOpenLL(pszDBF, "rb", &sHooks);
    if (hDBF == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open table %s",
                 pszDBF);
        return nullptr;
    }
    auto *psDef = new AVCTableDefinition();
    QOXsnprintf(psDef->szTableName, sizeof(psDef->szTableName), "%-32.32s",
             pszTableName);
    const int nFields = DBFGetFieldCount(hDBF);
    psDef->numFields = static_cast<int16_t>(std::min(nFields, 32767));
    psDef->numRecords = DBFGetRecordCount(hDBF);
    memcpy(psDef->szExternal, "XX", 3);
    psDef->asFieldDef.resize(psDef->numFields);
    int nOffset = 1;
    for (int i = 0; i < psDef->numFields; i++)
    {
        AVCFieldDefinition &s = psDef->asFieldDef[i];
        char szName[XBASE_FLDNAME_LEN_READ + 1] = {};
        int nWidth = 0, nDecimals = 0;
        DBFGetFieldInfo(hDBF, i, szName, &nWidth, &nDecimals);
        const char chType = DBFGetNativeFieldType(hDBF, i);
        s.nIndex = static_cast<int16_t>(i + 1);
        s.nFmtWidth = static_cast<int16_t>(nWidth);
        s.v2 = -1;
        s.v4 = 4;
        s.v5 = -1;
        s.v10 = -1;
        s.v11 = -1;
        s.v12 = -1;
        s.v13 = -1;
        s.nType2 = 0;
        if (chType == 'F' || (chType == 'N' && nDecimals > 0))
        {
            s.nType1 = 6;
            s.nSize = 4;
            s.nFmtWidth = 12;
            s.nFmtPrec = 3;
        }
        else if (chType == 'N')
        {
            s.nType1 = 5;
            s.nSize = 4;
            s.nFmtWidth = 5;
            s.nFmtPrec = -1;
            char *pszUnder = strrchr(szName, '_');
            if (pszUnder != nullptr)
            {
                if (pszUnder[1] == '\0')
                    *pszUnder = '#';
                else if (EQUAL(pszUnder, "_ID"))
                    *pszUnder = '-';
            }
        }
        else
        {
            s.nType1 = chType == 'D' ? 1 : 2;
            s.nSize = static_cast<int16_t>(nWidth);
            s.nFmtPrec = -1;
        }
        QOXsnprintf(s.szName, sizeof(s.szName), "%s", szName);
        s.nOffset = static_cast<int16_t>(nOffset);
        nOffset += s.nSize;
    }
    if (psDef->numFields > 0)
    {
        const int nLast = psDef->asFieldDef.back().nOffset +
                          psDef->asFieldDef.back().nSize - 1;
        psDef->nRecSize = static_cast<int16_t>((nLast + 1) / 2 * 2);
    }

    auto *psFile = new AVCBinFileHandle();
    psFile->hDBF = hDBF;
    psFile->eLayout = AVCCoverPC;
    psFile->eFileType = AVCFileTABLE;
    psFile->nPrecision = AVC_SINGLE_PREC;
    psFile->nCurDBFRecord = -1;
    psFile->psTableDef = psDef;
    psFile->osFilename = pszDBF;
    AllocFieldValues(psFile);
    return psFile;
}

std::vector<AVCFieldValue> *ReadUnsupported(int nCode, int nSize)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Unsupported field type: (type=%d, size=%d)", nCode, nSize);
    return nullptr;
}

/* The index file of an arc or polygon file, or an empty name. */
std::string IndexName(const std::string &osPath, AVCFileKind eKind)
{
    const char *pszSuffix = eKind == AVCFileARC ? "arc" : "pal";
    for (const std::string &osEnd :
         {std::string(pszSuffix) + ".adf", std::string(pszSuffix)})
    {
        if (osPath.size() >= osEnd.size() &&
            EQUAL(osPath.c_str() + osPath.size() - osEnd.size(),
                  osEnd.c_str()))
        {
            std::string osIdx = osPath;
            char &c = osIdx[osPath.size() - osEnd.size() + 2];
            c = (c >= 'B' && c <= 'Y') ? 'X' : 'x';
            return osIdx;
        }
    }
    return std::string();
}

}  // namespace

/************************************************************************/
/*                          AVCBinReadOpenFile()                        */
/************************************************************************/

AVCBinFileHandle *AVCBinReadOpenFile(const char *pszPath, const char *pszName,
                                     AVCCoverLayout eLayout, AVCFileKind eKind,
                                     AVCCodePageInfo *psCP)
{
    if (pszPath == nullptr || pszName == nullptr)
        return nullptr;
    if (eKind == AVCFileTABLE)
    {
        if (eLayout == AVCCoverPC || eLayout == AVCCoverPC2)
            return OpenDBFTable(pszPath, pszName);
        return OpenInfoTable(pszPath, pszName, eLayout, psCP);
    }
    if (eKind == AVCFilePRJ)
    {
        const std::string osPrj = std::string(pszPath) + pszName;
        char **papszLines = QSLLoad2(osPrj.c_str(), 50, 160, nullptr);
        if (papszLines == nullptr)
            return nullptr;
        auto *psFile = new AVCBinFileHandle();
        psFile->eFileType = AVCFilePRJ;
        psFile->eLayout = eLayout;
        psFile->papszPrj = papszLines;
        return psFile;
    }

    std::string osFull = std::string(pszPath) + pszName;
    AVCResolveFilenameCase(osFull);
    AVCRawBinReader *psRaw =
        AVCRawBinOpenFile(osFull.c_str(), eLayout != AVCCoverPC, psCP);
    if (psRaw == nullptr)
        return nullptr;
    AVCRawBinSeek(psRaw, 0, false);

    auto *psFile = new AVCBinFileHandle();
    psFile->psRaw = psRaw;
    psFile->osFilename = osFull;
    psFile->eLayout = eLayout;
    psFile->eFileType = eKind;

    bool bOk = true;
    switch (eKind)
    {
        case AVCFileARC:
        case AVCFilePAL:
        case AVCFileCNT:
        case AVCFileLAB:
        case AVCFileTXT:
        case AVCFileTX6:
        case AVCFileRPL:
        {
            int32_t nSig = 0, nPrecValue = 0;
            const int nPrec = ReadHeader(psRaw, eLayout, &nSig, &nPrecValue);
            if (nSig != 9993 && nSig != 9994)
            {
                QOXError(QE_Warning, QOXE_AssertFailed,
                         "%s appears to have an invalid file header.",
                         osFull.c_str());
                bOk = false;
            }
            else if (nPrec < 0)
                bOk = false;
            else
            {
                psFile->nPrecision = nPrec;
                if (eLayout == AVCCoverWeird && eKind == AVCFileTXT &&
                    (nPrecValue == 67 || nPrecValue == -67))
                    psFile->eFileType = AVCFileTX6;
            }
            break;
        }
        case AVCFileTOL:
        {
            const int32_t nFirst = AVCRawBinGetInt32(psRaw);
            if (nFirst == 9993)
            {
                int32_t nSig = 0, nPrecValue = 0;
                bOk = ReadHeader(psRaw, eLayout, &nSig, &nPrecValue) >= 0;
                psFile->nPrecision = AVC_DOUBLE_PREC;
            }
            else
            {
                AVCRawBinSeek(psRaw, 0, false);
                psFile->nPrecision = AVC_SINGLE_PREC;
            }
            break;
        }
        case AVCFileRXP:
            break;
        default:
            QOXError(QE_Failure, QOXE_BadArgument,
                     "%s: Unsupported file type or corrupted file.",
                     osFull.c_str());
            bOk = false;
            break;
    }
    if (!bOk)
    {
        AVCBinReadCloseFile(psFile);
        return nullptr;
    }
    switch (psFile->eFileType)
    {
        case AVCFileARC:
            psFile->psArc = new AVCArcRecord();
            break;
        case AVCFilePAL:
        case AVCFileRPL:
            psFile->psPal = new AVCPolygonRecord();
            break;
        case AVCFileCNT:
            psFile->psCnt = new AVCCentroidRecord();
            break;
        case AVCFileLAB:
            psFile->psLab = new AVCLabelRecord();
            break;
        case AVCFileTOL:
            psFile->psTol = new AVCToleranceRecord();
            break;
        case AVCFileTXT:
        case AVCFileTX6:
            psFile->psTxt = new AVCTextRecord();
            break;
        case AVCFileRXP:
            psFile->psRxp = new AVCRxpRecord();
            break;
        default:
            break;
    }
    return psFile;
}

void AVCBinReadCloseFile(AVCBinFileHandle *psFile)
{
    if (psFile == nullptr)
        return;
    AVCRawBinCloseFile(psFile->psRaw);
    AVCRawBinCloseFile(psFile->psIndex);
    if (psFile->hDBF != nullptr)
        DBFClose(static_cast<DBFHandle>(psFile->hDBF));
    FreeRecords(psFile);
    delete psFile;
}

void *AVCBinReadNextObject(AVCBinFileHandle *psFile)
{
    if (psFile->eFileType == AVCFileTABLE)
        return AVCBinReadTableRecord(psFile);
    if (psFile->psRaw == nullptr || AVCRawBinAtEnd(psFile->psRaw))
        return nullptr;
    AVCRawBinReader *psRaw = psFile->psRaw;
    const int nPrec = psFile->nPrecision;
    switch (psFile->eFileType)
    {
        case AVCFileARC:
            return ReadArc(psRaw, nPrec, psFile->psArc) ? psFile->psArc
                                                         : nullptr;
        case AVCFilePAL:
        case AVCFileRPL:
            return ReadPolygon(psRaw, nPrec, psFile->psPal) ? psFile->psPal
                                                             : nullptr;
        case AVCFileCNT:
            return ReadCentroid(psRaw, nPrec, psFile->psCnt) ? psFile->psCnt
                                                              : nullptr;
        case AVCFileLAB:
            return ReadLabel(psRaw, nPrec, psFile->psLab) ? psFile->psLab
                                                           : nullptr;
        case AVCFileTOL:
            return ReadTol(psRaw, nPrec, psFile->psTol) ? psFile->psTol
                                                         : nullptr;
        case AVCFileTXT:
        case AVCFileTX6:
        {
            const bool bShort = psFile->eFileType == AVCFileTXT &&
                                (psFile->eLayout == AVCCoverPC ||
                                 psFile->eLayout == AVCCoverWeird);
            const bool bOk = bShort ? ReadPCText(psRaw, nPrec, psFile->psTxt)
                                    : ReadText(psRaw, nPrec, psFile->psTxt);
            return bOk ? psFile->psTxt : nullptr;
        }
        case AVCFileRXP:
            return ReadRxp(psRaw, psFile->psRxp) ? psFile->psRxp : nullptr;
        default:
            QOXError(QE_Failure, QOXE_BadArgument,
                     "AVCBinReadNextObject(): Unsupported file type!");
            return nullptr;
    }
}

void *AVCBinReadObjectByIndex(AVCBinFileHandle *psFile, int nIndex)
{
    if (nIndex < 0 || psFile->psRaw == nullptr)
        return nullptr;
    AVCRawBinReader *psRaw = psFile->psRaw;
    if (psFile->eFileType == AVCFileTABLE)
    {
        const int64_t nPos = (static_cast<int64_t>(nIndex) - 1) *
                             psFile->psTableDef->nRecSize;
        if (nPos < INT_MIN || nPos > INT_MAX || nPos < 0)
            return nullptr;
        AVCRawBinSeek(psRaw, nPos, false);
    }
    else if (psFile->eFileType == AVCFileARC ||
             psFile->eFileType == AVCFilePAL)
    {
        if (psFile->psIndex == nullptr)
        {
            const std::string osIdx =
                IndexName(psFile->osFilename, psFile->eFileType);
            if (osIdx.empty())
                return nullptr;
            VUQStatRecord sStat;
            if (VUQStatL(osIdx.c_str(), &sStat) != 0)
                return nullptr;
            psFile->psIndex =
                AVCRawBinOpenFile(osIdx.c_str(), psRaw->bBigEndian, psRaw->psCP);
            if (psFile->psIndex == nullptr)
                return nullptr;
        }
        const int64_t nEntry = (static_cast<int64_t>(nIndex) - 1) * 8 + 100 +
                               HeaderStart(psFile->eLayout);
        if (nEntry > INT_MAX || nEntry < 0)
            return nullptr;
        AVCRawBinSeek(psFile->psIndex, nEntry, false);
        if (AVCRawBinAtEnd(psFile->psIndex))
            return nullptr;
        const int32_t nOffset = AVCRawBinGetInt32(psFile->psIndex);
        if (nOffset < -1073741824 || nOffset > 1073741695)
            return nullptr;
        const int64_t nRecPos =
            2 * static_cast<int64_t>(nOffset) + HeaderStart(psFile->eLayout);
        if (nRecPos < 0)
            return nullptr;
        AVCRawBinSeek(psRaw, nRecPos, false);
    }
    else
    {
        return nullptr;
    }
    if (AVCRawBinAtEnd(psRaw))
        return nullptr;
    return AVCBinReadNextObject(psFile);
}

std::vector<AVCFieldValue> *AVCBinReadTableRecord(AVCBinFileHandle *psFile)
{
    AVCTableDefinition *psDef = psFile->psTableDef;
    if (psDef == nullptr || psFile->pasFields == nullptr)
        return nullptr;
    auto &asFields = *psFile->pasFields;
    if (psFile->hDBF != nullptr)
    {
        auto hDBF = static_cast<DBFHandle>(psFile->hDBF);
        psFile->nCurDBFRecord++;
        if (psFile->nCurDBFRecord >= DBFGetRecordCount(hDBF))
            return nullptr;
        const int iRec = psFile->nCurDBFRecord;
        for (int i = 0; i < psDef->numFields; i++)
        {
            const AVCFieldDefinition &s = psDef->asFieldDef[i];
            const int nCode = s.nType1 * 10;
            if (nCode >= 10 && nCode <= 40)
            {
                const char *psz = DBFReadStringAttribute(hDBF, iRec, i);
                char *pszDst = asFields[i].Str();
                strncpy(pszDst, psz ? psz : "", s.nSize);
                pszDst[s.nSize] = '\0';
            }
            else if (nCode == 50 && s.nSize == 4)
                asFields[i].nInt32 = DBFReadIntegerAttribute(hDBF, iRec, i);
            else if (nCode == 50 && s.nSize == 2)
                asFields[i].nInt16 = static_cast<int16_t>(
                    DBFReadIntegerAttribute(hDBF, iRec, i));
            else if (nCode == 60 && (s.nSize == 4 || s.nSize == 8))
            {
                /* shapelib's own conversion follows the C locale. */
                const char *psz = DBFReadStringAttribute(hDBF, iRec, i);
                const double dfVal = psz ? QOXAtof(psz) : 0.0;
                if (s.nSize == 4)
                    asFields[i].fFloat = static_cast<float>(dfVal);
                else
                    asFields[i].dDouble = dfVal;
            }
            else
                return ReadUnsupported(nCode, s.nSize);
        }
        return &asFields;
    }

    AVCRawBinReader *psRaw = psFile->psRaw;
    if (psDef->numRecords <= 0 || psRaw == nullptr || AVCRawBinAtEnd(psRaw))
        return nullptr;
    const int64_t nStart = CurPos(psRaw);
    for (int i = 0; i < psDef->numFields; i++)
    {
        if (AVCRawBinAtEnd(psRaw))
            return nullptr;
        const AVCFieldDefinition &s = psDef->asFieldDef[i];
        const int nCode = s.nType1 * 10;
        if (nCode >= 10 && nCode <= 40)
        {
            AVCRawBinGetString(
                psRaw, s.nSize,
                reinterpret_cast<unsigned char *>(asFields[i].Str()));
        }
        else if (nCode == 50 && s.nSize == 4)
            asFields[i].nInt32 = AVCRawBinGetInt32(psRaw);
        else if (nCode == 50 && s.nSize == 2)
            asFields[i].nInt16 = AVCRawBinGetInt16(psRaw);
        else if (nCode == 60 && s.nSize == 4)
            asFields[i].fFloat = AVCRawBinGetFloat(psRaw);
        else if (nCode == 60 && s.nSize == 8)
            asFields[i].dDouble = AVCRawBinGetDouble(psRaw);
        else
            return ReadUnsupported(nCode, s.nSize);
    }
    const int64_t nDone = Consumed(psRaw, nStart);
    if (nDone < psDef->nRecSize)
        AVCRawBinSeek(psRaw, psDef->nRecSize - nDone, true);
    return &asFields;
}

/************************************************************************/
/*                            INFO listing                              */
/************************************************************************/

bool AVCInfoFileExists(const char *pszInfoPath, const char *pszBasename,
                       const char *pszExt, AVCCoverLayout eLayout,
                       std::string *posResolved)
{
    const bool bWeird = eLayout == AVCCoverWeird;
    std::string os = std::string(pszInfoPath) + pszBasename +
                     (bWeird ? "" : ".") + pszExt;
    AVCResolveFilenameCase(os);
    VUQStatRecord sStat;
    bool bExists = VUQStatL(os.c_str(), &sStat) == 0;
    if (!bExists && bWeird && !os.empty())
    {
        os = std::string(pszInfoPath) + pszBasename + pszExt;
        os.pop_back();
        AVCResolveFilenameCase(os);
        bExists = VUQStatL(os.c_str(), &sStat) == 0;
    }
    if (posResolved != nullptr)
        *posResolved = os;
    return bExists;
}

std::vector<std::string> AVCListInfoTables(const char *pszInfoPath,
                                           const char *pszCoverName,
                                           std::vector<std::string> *paosBase,
                                           AVCCoverLayout eLayout,
                                           AVCCodePageInfo *psCP)
{
    std::vector<std::string> aosNames;
    std::string osFilter;
    if (pszCoverName != nullptr && eLayout != AVCCoverV7Tables)
        osFilter = std::string(pszCoverName).substr(0, 28) + ".";

    const std::string osDir = DirFileName(pszInfoPath, eLayout);
    VUQStatRecord sStat;
    if (VUQStatL(osDir.c_str(), &sStat) != 0)
        return aosNames;
    AVCRawBinReader *psDir =
        AVCRawBinOpenFile(osDir.c_str(), eLayout != AVCCoverPC, psCP);
    if (psDir == nullptr)
        return aosNames;
    AVCTableDefinition sDef;
    while (ReadDirEntry(psDir, &sDef))
    {
        if (sDef.bDeletedFlag != 0)
            continue;
        if (!osFilter.empty() &&
            !EQUALN(sDef.szTableName, osFilter.c_str(), osFilter.size()))
            continue;
        if (AVCInfoFileExists(pszInfoPath, sDef.szInfoFile, "dat", eLayout) &&
            AVCInfoFileExists(pszInfoPath, sDef.szInfoFile, "nit", eLayout))
        {
            aosNames.push_back(sDef.szTableName);
            if (paosBase)
                paosBase->push_back(sDef.szInfoFile);
        }
    }
    AVCRawBinCloseFile(psDir);
    return aosNames;
}

/************************************************************************/
/*                              Coverage                                */
/************************************************************************/

AVCCoverLayout AVCDetectCoverLayout(QSLConstList papszFiles)
{
    bool bADF = false, bDBF = false, bShort = false, bShortTable = false,
         bInfo = false;
    for (int i = 0; papszFiles && papszFiles[i]; i++)
    {
        const char *psz = papszFiles[i];
        const size_t nLen = strlen(psz);
        if (nLen > 4 && EQUAL(psz + nLen - 4, ".adf"))
            bADF = true;
        else if (nLen > 4 && EQUAL(psz + nLen - 4, ".dbf"))
            bDBF = true;
        if (EQUAL(psz, "arc") || EQUAL(psz, "cnt") || EQUAL(psz, "pal") ||
            EQUAL(psz, "lab") || EQUAL(psz, "prj") || EQUAL(psz, "tol"))
            bShort = true;
        if (EQUAL(psz, "aat") || EQUAL(psz, "pat") || EQUAL(psz, "bnd") ||
            EQUAL(psz, "tic"))
            bShortTable = true;
        if (EQUAL(psz, "arc.dir"))
            bInfo = true;
    }
    if (bShort && bDBF)
        return AVCCoverPC;
    if (bADF && bDBF)
        return AVCCoverPC2;
    if (bShort && bShortTable)
        return AVCCoverWeird;
    if (bADF)
        return AVCCoverV7;
    if (bInfo)
        return AVCCoverV7Tables;
    return AVCCoverTypeUnknown;
}

namespace
{

const char *FindListed(QSLConstList papszFiles, const char *pszName)
{
    for (int i = 0; papszFiles && papszFiles[i]; i++)
        if (EQUAL(papszFiles[i], pszName))
            return papszFiles[i];
    return nullptr;
}

bool OpensAs(AVCCoverageHandle *psCover, const char *pszFile,
             AVCFileKind eKind)
{
    AVCBinFileHandle *psFile =
        AVCBinReadOpenFile(psCover->osCoverPath.c_str(), pszFile,
                           psCover->eLayout, eKind, psCover->psCP);
    if (psFile == nullptr)
        return false;
    const bool bSame = psFile->eFileType == eKind;
    AVCBinReadCloseFile(psFile);
    return bSame;
}

void AddSection(AVCCoverageHandle *psCover, AVCFileKind eKind,
                const std::string &osName, const std::string &osFile)
{
    AVCSection s;
    s.eType = eKind;
    s.osName = osName;
    s.osFilename = osFile;
    s.nLineNum = 0;
    s.nFeatureCount = -1;
    psCover->asSections.push_back(s);
}

void BuildSections(AVCCoverageHandle *psCover, QSLConstList papszFiles)
{
    const AVCCoverLayout eLayout = psCover->eLayout;
    const bool bADF = eLayout == AVCCoverV7 || eLayout == AVCCoverPC2;
    auto Name = [bADF](const char *pszBase)
    { return std::string(pszBase) + (bADF ? ".adf" : ""); };

    auto TryKind = [&](const char *pszBase, AVCFileKind eKind,
                       const char *pszSection)
    {
        const char *pszListed = FindListed(papszFiles, Name(pszBase).c_str());
        if (pszListed != nullptr && OpensAs(psCover, pszListed, eKind))
            AddSection(psCover, eKind, pszSection, pszListed);
    };
    TryKind("arc", AVCFileARC, "ARC");
    TryKind("cnt", AVCFileCNT, "CNT");
    TryKind("lab", AVCFileLAB, "LAB");
    TryKind("pal", AVCFilePAL, "PAL");
    TryKind("tol", AVCFileTOL, "TOL");
    TryKind("par", AVCFileTOL, "TOL");
    TryKind("txt", AVCFileTXT, "TXT");

    const bool bSubclasses = eLayout == AVCCoverV7 || eLayout == AVCCoverWeird;
    auto Subclasses = [&](const char *pszSuffix, AVCFileKind eKind)
    {
        const size_t nSuffix = strlen(pszSuffix);
        for (int i = 0; papszFiles && papszFiles[i]; i++)
        {
            const size_t nLen = strlen(papszFiles[i]);
            if (nLen > nSuffix &&
                EQUAL(papszFiles[i] + nLen - nSuffix, pszSuffix) &&
                OpensAs(psCover, papszFiles[i], eKind))
                AddSection(psCover, eKind,
                           std::string(papszFiles[i], nLen - nSuffix),
                           papszFiles[i]);
        }
    };
    if (bSubclasses)
        Subclasses(eLayout == AVCCoverV7 ? ".txt" : "txt", AVCFileTX6);

    if (const char *pszPrj = FindListed(papszFiles, Name("prj").c_str()))
        AddSection(psCover, AVCFilePRJ, "PRJ", pszPrj);

    if (bSubclasses)
    {
        Subclasses(eLayout == AVCCoverV7 ? ".rxp" : "rxp", AVCFileRXP);
        Subclasses(eLayout == AVCCoverV7 ? ".pal" : "rpl", AVCFileRPL);
    }

    if (eLayout == AVCCoverPC || eLayout == AVCCoverPC2)
    {
        for (int i = 0; papszFiles && papszFiles[i]; i++)
        {
            const char *psz = papszFiles[i];
            if (strlen(psz) == 7 && EQUAL(psz + 3, ".dbf"))
            {
                std::string osName =
                    psCover->osCoverName + "." + std::string(psz, 3);
                for (char &c : osName)
                    c = static_cast<char>(
                        toupper(static_cast<unsigned char>(c)));
                AddSection(psCover, AVCFileTABLE, osName, psz);
            }
        }
    }
    else
    {
        std::vector<std::string> aosBase;
        const auto aosNames = AVCListInfoTables(
            psCover->osInfoPath.c_str(), psCover->osCoverName.c_str(),
            &aosBase, eLayout, psCover->psCP);
        for (size_t i = 0; i < aosNames.size(); i++)
            AddSection(psCover, AVCFileTABLE, aosNames[i], aosBase[i]);
    }
}

}  // namespace

AVCCoverageHandle *AVCCoverageOpen(const char *pszPath)
{
    QOXErrorReset();
    VUQStatRecord sStat;
    if (pszPath == nullptr || pszPath[0] == '\0' ||
        VUQStatL(pszPath, &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Invalid coverage path: %s.",
                 pszPath ? pszPath : "(nullptr)");
        return nullptr;
    }

    std::string osCover = pszPath;
    if (VUQ_ISDIR(sStat.st_mode))
    {
        if (osCover.back() != '/' && osCover.back() != '\\')
            osCover += "/";
    }
    else
    {
        const size_t nSep = osCover.find_last_of("/\\");
        osCover = nSep == std::string::npos ? std::string()
                                            : osCover.substr(0, nSep + 1);
    }

    std::string osName;
    if (osCover.size() >= 2)
    {
        const size_t nPrev =
            osCover.find_last_of("/\\:", osCover.size() - 2);
        const size_t nBegin = nPrev == std::string::npos ? 0 : nPrev + 1;
        if (nPrev != std::string::npos)
            osName = osCover.substr(nBegin, osCover.size() - 1 - nBegin);
    }
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Invalid coverage path (%s): coverage name must be included "
                 "in path.",
                 pszPath);
        return nullptr;
    }

    char **papszFiles = VUQReadDir(osCover.c_str());
    const AVCCoverLayout eLayout = AVCDetectCoverLayout(papszFiles);
    if (eLayout == AVCCoverTypeUnknown)
    {
        QSLDestroy(papszFiles);
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Invalid coverage (%s): directory does not appear to contain "
                 "any supported vector coverage file.",
                 pszPath);
        return nullptr;
    }

    auto *psCover = new AVCCoverageHandle();
    psCover->osCoverPath = osCover;
    psCover->osCoverName = osName;
    psCover->eLayout = eLayout;
    if (eLayout == AVCCoverPC || eLayout == AVCCoverPC2)
        psCover->osInfoPath = osCover;
    else
    {
        psCover->osInfoPath = osCover + "..\\info\\";
        AVCResolveFilenameCase(psCover->osInfoPath);
    }

    if (eLayout == AVCCoverV7 || eLayout == AVCCoverV7Tables ||
        eLayout == AVCCoverWeird)
    {
        std::string osDir = psCover->osInfoPath +
                            (eLayout == AVCCoverWeird ? "arcdr9" : "arc.dir");
        AVCResolveFilenameCase(osDir);
        VUQLFILE *fp = VUQFOpenL(osDir.c_str(), "rb");
        if (fp == nullptr)
        {
            QSLDestroy(papszFiles);
            AVCCoverageClose(psCover);
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Invalid coverage (%s): 'info' directory not found or "
                     "invalid.",
                     pszPath);
            return nullptr;
        }
        VUQFCloseL(fp);
    }

    psCover->psCP = AVCCodePageInfoCreate();
    BuildSections(psCover, papszFiles);
    QSLDestroy(papszFiles);
    QOXErrorReset();
    return psCover;
}

void AVCCoverageClose(AVCCoverageHandle *psCover)
{
    if (psCover == nullptr)
        return;
    AVCCodePageInfoFree(psCover->psCP);
    delete psCover;
}
