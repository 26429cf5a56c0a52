/*
 * avc_e00parse.cpp: the E00 line parser. Lines are fed one at a time and
 * assembled into the record structures the binary reader produces.
 */
#include "avc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

/* Integer of at most nWidth characters starting at pszStr; the text is cut
 * at the column's end, never read beyond its NUL. */
int Str2Int(const char *pszStr, int nWidth)
{
    char szBuf[32];
    int i = 0;
    for (; i < nWidth && i < static_cast<int>(sizeof(szBuf)) - 1 &&
           pszStr[i] != '\0';
         i++)
        szBuf[i] = pszStr[i];
    szBuf[i] = '\0';
    const long nVal = strtol(szBuf, nullptr, 10);
    if (nVal > INT_MAX)
        return INT_MAX;
    if (nVal < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nVal);
}

/* Real read from nCol on; the caller knows the column lies in the line. */
double ColAtof(const char *pszLine, int nLen, int nCol)
{
    if (nCol >= nLen)
        return 0.0;
    return QOXAtof(pszLine + nCol);
}

/* Arrays grow with the lines that fill them, not with the count of the
 * header line, so that a corrupt count costs nothing until data arrives. */
template <class T> T &At(std::vector<T> &v, size_t i)
{
    if (i >= v.size())
        v.resize(i + 1);
    return v[i];
}

bool Above(int nValue, unsigned nLimit)
{
    return static_cast<unsigned>(nValue) > nLimit;
}

void ResetCounters(AVCE00ParseState *psInfo)
{
    psInfo->iCurItem = 0;
    psInfo->numItems = 0;
}

/* Hands the record out once its last item line is in. */
void *RecordWhenDone(AVCE00ParseState *psInfo, void *psRecord)
{
    if (psInfo->iCurItem < psInfo->numItems)
        return nullptr;
    ResetCounters(psInfo);
    return psRecord;
}

void SetVertex(AVCVertex &sV, const char *pszLine, int nLen, int nColX,
               int nColY)
{
    sV.x = ColAtof(pszLine, nLen, nColX);
    sV.y = ColAtof(pszLine, nLen, nColY);
}

/* One arc of a polygon: three integer columns from pszCols on. */
void SetPalArc(AVCPalArc &sArc, const char *pszCols)
{
    sArc.nArcId = Str2Int(pszCols, 10);
    sArc.nFNode = Str2Int(pszCols + 10, 10);
    sArc.nAdjPoly = Str2Int(pszCols + 20, 10);
}

void *ParseError(AVCE00ParseState *psInfo, const char *pszWhat,
                 const char *pszLine)
{
    QOXError(QE_Failure, QOXE_Generic, "Error parsing E00 %s line: \"%s\"",
             pszWhat, pszLine);
    ResetCounters(psInfo);
    return nullptr;
}

/* -------------------------------------------------------------------- */

void *ParseArc(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCArcRecord *psArc = psInfo->psArc;
    const int nLen = static_cast<int>(strlen(pszLine));
    if (psInfo->numItems == 0)
    {
        if (nLen < 70)
            return ParseError(psInfo, "ARC", pszLine);
        psArc->nArcId = Str2Int(pszLine, 10);
        psArc->nUserId = Str2Int(pszLine + 10, 10);
        psArc->nFNode = Str2Int(pszLine + 20, 10);
        psArc->nTNode = Str2Int(pszLine + 30, 10);
        psArc->nLPoly = Str2Int(pszLine + 40, 10);
        psArc->nRPoly = Str2Int(pszLine + 50, 10);
        const int numVertices = Str2Int(pszLine + 60, 10);
        if (Above(numVertices, AVC_MAX_RECORD_ITEMS))
            return ParseError(psInfo, "ARC", pszLine);
        psArc->numVertices = numVertices;
        psArc->asVertices.clear();
        psInfo->iCurItem = 0;
        psInfo->numItems = numVertices;
        if (numVertices == 0)
            return psArc;
        return nullptr;
    }

    if (psInfo->nPrecision == AVC_SINGLE_PREC)
    {
        const bool bLastAlone = psInfo->iCurItem == psInfo->numItems - 1;
        if (!(nLen > 55 || (bLastAlone && nLen > 27)))
            return ParseError(psInfo, "ARC", pszLine);
        SetVertex(At(psArc->asVertices, psInfo->iCurItem++), pszLine, nLen, 0,
                  14);
        if (psInfo->iCurItem < psInfo->numItems)
            SetVertex(At(psArc->asVertices, psInfo->iCurItem++), pszLine,
                      nLen, 28, 42);
    }
    else
    {
        if (nLen < 42)
            return ParseError(psInfo, "ARC", pszLine);
        SetVertex(At(psArc->asVertices, psInfo->iCurItem++), pszLine, nLen, 0,
                  21);
    }
    return RecordWhenDone(psInfo, psArc);
}

/* PAL and RPL. iCurItem -1 marks the bounds line of double precision. */
void *ParsePal(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCPolygonRecord *psPal = psInfo->psPal;
    const int nLen = static_cast<int>(strlen(pszLine));
    if (psInfo->numItems == 0)
    {
        if (nLen < 52)
            return ParseError(psInfo, "PAL", pszLine);
        int numArcs = Str2Int(pszLine, 10);
        if (Above(numArcs, AVC_MAX_RECORD_ITEMS))
            return ParseError(psInfo, "PAL", pszLine);
        psPal->nPolyId = ++psInfo->nCurObjectId;
        /* A polygon without arcs still has one arc line. */
        if (numArcs == 0)
            numArcs = 1;
        psPal->numArcs = numArcs;
        psPal->asArcs.clear();
        if (psInfo->nPrecision == AVC_SINGLE_PREC)
        {
            SetVertex(psPal->sMin, pszLine, nLen, 10, 24);
            SetVertex(psPal->sMax, pszLine, nLen, 38, 52);
            psInfo->iCurItem = 0;
        }
        else
        {
            SetVertex(psPal->sMin, pszLine, nLen, 10, 31);
            psInfo->iCurItem = -1;
        }
        psInfo->numItems = numArcs;
        return nullptr;
    }

    if (psInfo->iCurItem == -1)
    {
        if (nLen <= 41)
            return ParseError(psInfo, "PAL", pszLine);
        SetVertex(psPal->sMax, pszLine, nLen, 0, 21);
        psInfo->iCurItem = 0;
        return nullptr;
    }

    const bool bLastAlone = psInfo->iCurItem == psInfo->numItems - 1;
    if (!(nLen >= 60 || (bLastAlone && nLen >= 30)))
        return ParseError(psInfo, "PAL", pszLine);
    SetPalArc(At(psPal->asArcs, psInfo->iCurItem++), pszLine);
    if (psInfo->iCurItem < psInfo->numItems)
        SetPalArc(At(psPal->asArcs, psInfo->iCurItem++), pszLine + 30);
    return RecordWhenDone(psInfo, psPal);
}

void *ParseCnt(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCCentroidRecord *psCnt = psInfo->psCnt;
    const int nLen = static_cast<int>(strlen(pszLine));
    if (psInfo->numItems == 0)
    {
        if (nLen < 38)
            return ParseError(psInfo, "CNT", pszLine);
        const int numLabels = Str2Int(pszLine, 10);
        if (Above(numLabels, AVC_MAX_RECORD_ITEMS))
            return ParseError(psInfo, "CNT", pszLine);
        psCnt->nPolyId = ++psInfo->nCurObjectId;
        psCnt->numLabels = numLabels;
        psCnt->anLabelIds.clear();
        SetVertex(psCnt->sCoord, pszLine, nLen, 10,
                  psInfo->nPrecision == AVC_SINGLE_PREC ? 24 : 31);
        psInfo->iCurItem = 0;
        psInfo->numItems = numLabels;
        if (numLabels == 0)
            return psCnt;
        return nullptr;
    }

    for (int nCol = 0;
         nCol + 10 <= nLen && psInfo->iCurItem < psInfo->numItems; nCol += 10)
        At(psCnt->anLabelIds, psInfo->iCurItem++) =
            Str2Int(pszLine + nCol, 10);
    return RecordWhenDone(psInfo, psCnt);
}

void *ParseLab(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCLabelRecord *psLab = psInfo->psLab;
    const int nLen = static_cast<int>(strlen(pszLine));
    const bool bSingle = psInfo->nPrecision == AVC_SINGLE_PREC;
    if (psInfo->numItems == 0)
    {
        if (nLen < 48)
            return ParseError(psInfo, "LAB", pszLine);
        psLab->nValue = Str2Int(pszLine, 10);
        psLab->nPolyId = Str2Int(pszLine + 10, 10);
        SetVertex(psLab->sCoord1, pszLine, nLen, 20, bSingle ? 34 : 41);
        psInfo->iCurItem = 0;
        psInfo->numItems = bSingle ? 1 : 2;
        return nullptr;
    }

    if (bSingle)
    {
        if (nLen <= 55)
            return ParseError(psInfo, "LAB", pszLine);
        SetVertex(psLab->sCoord2, pszLine, nLen, 0, 14);
        SetVertex(psLab->sCoord3, pszLine, nLen, 28, 42);
        psInfo->iCurItem = 1;
    }
    else
    {
        if (nLen < 42)
            return ParseError(psInfo, "LAB", pszLine);
        SetVertex(psInfo->iCurItem == 0 ? psLab->sCoord2 : psLab->sCoord3,
                  pszLine, nLen, 0, 21);
        psInfo->iCurItem++;
    }
    return RecordWhenDone(psInfo, psLab);
}

void *ParseTol(AVCE00ParseState *psInfo, const char *pszLine)
{
    const int nLen = static_cast<int>(strlen(pszLine));
    if (nLen < 34)
        return ParseError(psInfo, "TOL", pszLine);
    psInfo->psTol->nIndex = Str2Int(pszLine, 10);
    psInfo->psTol->nFlag = Str2Int(pszLine + 10, 10);
    psInfo->psTol->dValue = ColAtof(pszLine, nLen, 20);
    ResetCounters(psInfo);
    return psInfo->psTol;
}

void *ParseRxp(AVCE00ParseState *psInfo, const char *pszLine)
{
    const int nLen = static_cast<int>(strlen(pszLine));
    if (nLen < 20)
        return ParseError(psInfo, "RXP", pszLine);
    psInfo->psRxp->n1 = Str2Int(pszLine, 10);
    psInfo->psRxp->n2 = Str2Int(pszLine + 10, 10);
    ResetCounters(psInfo);
    return psInfo->psRxp;
}

void *ParsePrj(AVCE00ParseState *psInfo, const char *pszLine)
{
    if (STARTS_WITH_CI(pszLine, "EOP"))
    {
        psInfo->bForceEndOfSection = true;
        return psInfo->papszPrjLines;
    }
    if (pszLine[0] == '~')
    {
        const int nCount = QSLCount(psInfo->papszPrjLines);
        if (strlen(pszLine) >= 2 && nCount > 0)
        {
            char *&pszLast = psInfo->papszPrjLines[nCount - 1];
            const std::string osJoined = std::string(pszLast) + (pszLine + 1);
            VUQFree(pszLast);
            pszLast = QOXStrdup(osJoined.c_str());
        }
        return nullptr;
    }
    psInfo->papszPrjLines = QSLAddString(psInfo->papszPrjLines, pszLine);
    return nullptr;
}

/* Copies the text line number iLine of a text object. */
void CopyTextLine(AVCTextRecord *psTxt, int iLine, const char *pszLine)
{
    const int nLen = static_cast<int>(strlen(pszLine));
    const long nStart = 80L * iLine;
    if (nStart >= psTxt->numChars)
        return;
    const int nCopy = static_cast<int>(
        std::min<long>(std::min(80, nLen), psTxt->numChars - nStart));
    if (nCopy > 0)
        memcpy(psTxt->achText.data() + nStart, pszLine, nCopy);
}

/* Shared set-up of a text object once its header is known. The long form
 * (TX6) fills its vertices line by line; the short form (TXT) holds at most
 * 5 line and 3 arrow vertices, so its array is never larger than that. */
void InitText(AVCTextRecord *psTxt, int numChars, int numLine, int numArrow,
              bool bShortForm)
{
    psTxt->numChars = numChars;
    psTxt->achText.assign(static_cast<size_t>(numChars) + 1, ' ');
    psTxt->achText[numChars] = '\0';
    psTxt->numVerticesLine = numLine;
    psTxt->numVerticesArrow = numArrow;
    psTxt->asVertices.clear();
    if (bShortForm)
        psTxt->asVertices.resize(std::min(std::abs(numLine), 5) +
                                 std::min(std::abs(numArrow), 3));
    memset(psTxt->anJust1, 0, sizeof(psTxt->anJust1));
    memset(psTxt->anJust2, 0, sizeof(psTxt->anJust2));
}

bool TextCountsValid(int numLine, int numArrow, int numChars)
{
    return !Above(numLine, AVC_MAX_RECORD_ITEMS) &&
           numArrow >= -AVC_MAX_RECORD_ITEMS &&
           numArrow <= AVC_MAX_RECORD_ITEMS &&
           !Above(numChars, AVC_MAX_RECORD_ITEMS);
}

void *ParseTxt(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCTextRecord *psTxt = psInfo->psTxt;
    const int nLen = static_cast<int>(strlen(pszLine));
    const bool bSingle = psInfo->nPrecision == AVC_SINGLE_PREC;
    if (psInfo->numItems == 0)
    {
        if (nLen < 50)
            return ParseError(psInfo, "TXT", pszLine);
        const int nLevel = Str2Int(pszLine, 10);
        int numLine = Str2Int(pszLine + 10, 10);
        const int numArrow = Str2Int(pszLine + 20, 10);
        const int nSymbol = Str2Int(pszLine + 30, 10);
        const int numChars = Str2Int(pszLine + 40, 10);
        if (!TextCountsValid(numLine, numArrow, numChars))
            return ParseError(psInfo, "TXT", pszLine);
        /* Room for the repeated first vertex. */
        numLine += 1;
        InitText(psTxt, numChars, numLine, numArrow, true);
        psTxt->nTxtId = ++psInfo->nCurObjectId;
        psTxt->nUserId = 0;
        psTxt->nAuxInt = 0;
        psTxt->nLevel = nLevel;
        psTxt->nSymbol = nSymbol;
        psTxt->dHeight2 = 0.0;
        psTxt->dHeight3 = 0.0;
        psInfo->iCurItem = 0;
        psInfo->numItems = (numChars - 1) / 80 + (bSingle ? 5 : 7);
        return nullptr;
    }

    const int nCoordLines = bSingle ? 3 : 5;
    const int iItem = psInfo->iCurItem;
    if (iItem < nCoordLines)
    {
        if (nLen <= 62)
            return ParseError(psInfo, "TXT", pszLine);
        const int nPerLine = bSingle ? 5 : 3;
        const int nStep = bSingle ? 14 : 21;
        const int numLine = psTxt->numVerticesLine;
        const int numArrow = std::abs(psTxt->numVerticesArrow);
        for (int k = 0; k < nPerLine; k++)
        {
            const int nCol = k * nStep;
            if (nCol >= nLen)
                break;
            const int iValue = iItem * nPerLine + k;
            const double dfVal = QOXAtof(pszLine + nCol);
            if (iValue < 8)
            {
                const int iVertex = iValue % 4 + 1;
                if (iVertex < numLine)
                {
                    AVCVertex &sV = psTxt->asVertices[iVertex];
                    (iValue < 4 ? sV.x : sV.y) = dfVal;
                    if (iVertex == 1)
                        (iValue < 4 ? psTxt->asVertices[0].x
                                    : psTxt->asVertices[0].y) = dfVal;
                }
            }
            else if (iValue < 14)
            {
                const int iArrow = (iValue - 8) % 3;
                if (iArrow < numArrow)
                {
                    AVCVertex &sV =
                        psTxt->asVertices[std::min(numLine, 5) + iArrow];
                    (iValue < 11 ? sV.x : sV.y) = dfVal;
                }
            }
            else if (iValue == 14)
            {
                psTxt->dHeight = dfVal;
            }
        }
    }
    else if (iItem == nCoordLines)
    {
        if (nLen <= 13)
            return ParseError(psInfo, "TXT", pszLine);
        psTxt->fAuxFloat = static_cast<float>(QOXAtof(pszLine));
    }
    else
    {
        CopyTextLine(psTxt, iItem - nCoordLines - 1, pszLine);
    }

    psInfo->iCurItem++;
    return RecordWhenDone(psInfo, psTxt);
}

void *ParseTx6(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCTextRecord *psTxt = psInfo->psTxt;
    const int nLen = static_cast<int>(strlen(pszLine));
    const bool bSingle = psInfo->nPrecision == AVC_SINGLE_PREC;
    const char *pszWhat = "TX6/TX7";
    if (psInfo->numItems == 0)
    {
        if (nLen < 70)
            return ParseError(psInfo, pszWhat, pszLine);
        const int nUserId = Str2Int(pszLine, 10);
        const int nLevel = Str2Int(pszLine + 10, 10);
        const int numLine = Str2Int(pszLine + 20, 10);
        const int numArrow = Str2Int(pszLine + 30, 10);
        const int nSymbol = Str2Int(pszLine + 40, 10);
        const int nAuxInt = Str2Int(pszLine + 50, 10);
        const int numChars = Str2Int(pszLine + 60, 10);
        if (!TextCountsValid(numLine, numArrow, numChars))
            return ParseError(psInfo, pszWhat, pszLine);
        InitText(psTxt, numChars, numLine, numArrow, false);
        psTxt->nTxtId = ++psInfo->nCurObjectId;
        psTxt->nUserId = nUserId;
        psTxt->nLevel = nLevel;
        psTxt->nSymbol = nSymbol;
        psTxt->nAuxInt = nAuxInt;
        psInfo->iCurItem = 0;
        psInfo->numItems = std::abs(numLine) + std::abs(numArrow) + 9 +
                           (numChars - 1) / 80;
        return nullptr;
    }

    const int iItem = psInfo->iCurItem;
    const int nVertices = std::abs(psTxt->numVerticesLine) +
                          std::abs(psTxt->numVerticesArrow);
    if (iItem < 6)
    {
        if (nLen < 60)
            return ParseError(psInfo, pszWhat, pszLine);
        int16_t *panJust = iItem < 3 ? psTxt->anJust2 : psTxt->anJust1;
        const int nBase = (iItem % 3) * 7;
        const int nCount = (iItem % 3) == 2 ? 6 : 7;
        for (int k = 0; k < nCount; k++)
        {
            if ((k + 1) * 10 > nLen)
                break;
            panJust[nBase + k] =
                static_cast<int16_t>(Str2Int(pszLine + k * 10, 10));
        }
    }
    else if (iItem == 6)
    {
        if (nLen < 14)
            return ParseError(psInfo, pszWhat, pszLine);
        psTxt->fAuxFloat = static_cast<float>(QOXAtof(pszLine));
    }
    else if (iItem == 7)
    {
        if (nLen < 42)
            return ParseError(psInfo, pszWhat, pszLine);
        psTxt->dHeight = ColAtof(pszLine, nLen, 0);
        psTxt->dHeight2 = ColAtof(pszLine, nLen, bSingle ? 14 : 21);
        psTxt->dHeight3 = ColAtof(pszLine, nLen, bSingle ? 28 : 42);
    }
    else if (iItem < 8 + nVertices)
    {
        if (nLen < 28)
            return ParseError(psInfo, pszWhat, pszLine);
        SetVertex(At(psTxt->asVertices, iItem - 8), pszLine, nLen, 0,
                  bSingle ? 14 : 21);
    }
    else
    {
        CopyTextLine(psTxt, iItem - 8 - nVertices, pszLine);
    }

    psInfo->iCurItem++;
    return RecordWhenDone(psInfo, psTxt);
}

void *TableDefError(AVCE00ParseState *psInfo, const char *pszLine)
{
    QOXError(QE_Failure, QOXE_Generic,
             "Error parsing E00 Table Definition line: \"%s\"", pszLine);
    ResetCounters(psInfo);
    return nullptr;
}

void CopyCols(char *pszDst, const char *pszLine, int nLen, int nCol,
              int nWidth)
{
    int i = 0;
    for (; i < nWidth && nCol + i < nLen; i++)
        pszDst[i] = pszLine[nCol + i];
    pszDst[i] = '\0';
}

void *ParseTableDef(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCTableDefinition *psDef = psInfo->psTableDef;
    const int nLen = static_cast<int>(strlen(pszLine));
    if (!psInfo->bTableHdrLineRead)
    {
        /* Table header line. */
        if (nLen < 56)
            return TableDefError(psInfo, pszLine);
        CopyCols(psDef->szTableName, pszLine, nLen, 0, 32);
        CopyCols(psDef->szExternal, pszLine, nLen, 32, 2);
        psDef->numFields = static_cast<int16_t>(Str2Int(pszLine + 34, 4));
        if (static_cast<uint16_t>(psDef->numFields) > 10240)
            return TableDefError(psInfo, pszLine);
        psInfo->bTableHdrLineRead = true;
        const int numDefLines = Str2Int(pszLine + 38, 4);
        psDef->nRecSize = static_cast<int16_t>(Str2Int(pszLine + 42, 4));
        psDef->numRecords = Str2Int(pszLine + 46, 10);
        psDef->asFieldDef.assign(psDef->numFields < 0 ? 0 : psDef->numFields,
                                 AVCFieldDefinition());
        psInfo->nCurObjectId = 0;
        psInfo->iCurItem = 0;
        psInfo->numItems = numDefLines;
        if (numDefLines <= 0)
        {
            psInfo->bTableHdrComplete = true;
            ResetCounters(psInfo);
            if (psDef->numRecords == 0)
                psInfo->bForceEndOfSection = true;
            return psDef;
        }
        return nullptr;
    }

    if (nLen < 69)
        return TableDefError(psInfo, pszLine);
    const int nIndex = Str2Int(pszLine + 65, 4);
    if (nIndex > 0)
    {
        if (psInfo->nCurObjectId >= psDef->numFields)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Error parsing E00 INFO Table Header: number of fields "
                     "is invalid (expected %d, got at least %d)",
                     psDef->numFields, psInfo->nCurObjectId + 1);
            ResetCounters(psInfo);
            return nullptr;
        }
        AVCFieldDefinition &sDef = psDef->asFieldDef[psInfo->nCurObjectId];
        CopyCols(sDef.szName, pszLine, nLen, 0, 16);
        sDef.nSize = static_cast<int16_t>(Str2Int(pszLine + 16, 3));
        if (sDef.nSize < 0)
            return TableDefError(psInfo, pszLine);
        sDef.v2 = static_cast<int16_t>(Str2Int(pszLine + 19, 2));
        sDef.nOffset = static_cast<int16_t>(Str2Int(pszLine + 21, 4));
        sDef.v4 = static_cast<int16_t>(Str2Int(pszLine + 25, 1));
        sDef.v5 = static_cast<int16_t>(Str2Int(pszLine + 26, 2));
        sDef.nFmtWidth = static_cast<int16_t>(Str2Int(pszLine + 28, 4));
        sDef.nFmtPrec = static_cast<int16_t>(Str2Int(pszLine + 32, 2));
        const int nCode = Str2Int(pszLine + 34, 3);
        sDef.nType1 = static_cast<int16_t>(nCode / 10);
        sDef.nType2 = static_cast<int16_t>(nCode % 10);
        sDef.v10 = static_cast<int16_t>(Str2Int(pszLine + 37, 2));
        sDef.v11 = static_cast<int16_t>(Str2Int(pszLine + 39, 4));
        sDef.v12 = static_cast<int16_t>(Str2Int(pszLine + 43, 4));
        sDef.v13 = static_cast<int16_t>(Str2Int(pszLine + 47, 2));
        CopyCols(sDef.szAltName, pszLine, nLen, 49, 16);
        sDef.nIndex = static_cast<int16_t>(nIndex);
        psInfo->nCurObjectId++;
    }
    psInfo->iCurItem++;
    if (psInfo->iCurItem >= psInfo->numItems)
    {
        psInfo->bTableHdrComplete = true;
        ResetCounters(psInfo);
        if (psDef->numRecords == 0)
            psInfo->bForceEndOfSection = true;
        return psDef;
    }
    return nullptr;
}

void *ParseTableRow(AVCE00ParseState *psInfo, const char *pszLine)
{
    AVCTableDefinition *psDef = psInfo->psTableDef;
    if (psDef->numFields <= 0 || psDef->numRecords <= 0)
    {
        psInfo->bForceEndOfSection = true;
        return nullptr;
    }
    if (psInfo->pasFields == nullptr)
    {
        const int nRecLen = _AVCE00ComputeRecSize(
            psDef->numFields, psDef->asFieldDef.data(), false);
        if (nRecLen < 0)
        {
            ResetCounters(psInfo);
            return nullptr;
        }
        psInfo->nTableE00RecLength = nRecLen;
        if (static_cast<int>(psInfo->achBuf.size()) < nRecLen + 1)
            psInfo->achBuf.resize(static_cast<size_t>(nRecLen) + 1);
        psInfo->pasFields =
            new std::vector<AVCFieldValue>(psDef->numFields);
        for (int i = 0; i < psDef->numFields; i++)
        {
            const AVCFieldDefinition &sDef = psDef->asFieldDef[i];
            if (sDef.nType1 >= 1 && sDef.nType1 <= 4)
                (*psInfo->pasFields)[i].achStr.assign(
                    static_cast<size_t>(sDef.nSize) + 1, '\0');
        }
        psInfo->nTableRowsRead = 0;
        ResetCounters(psInfo);
    }

    const int nRecLen = psInfo->nTableE00RecLength;
    char *pszBuf = psInfo->achBuf.data();
    if (psInfo->numItems == 0)
    {
        memset(pszBuf, ' ', nRecLen);
        pszBuf[nRecLen] = '\0';
        psInfo->iCurItem = 0;
        psInfo->numItems = nRecLen;
    }
    const int nPos = psInfo->iCurItem;
    if (nPos < nRecLen)
    {
        const int nLen = static_cast<int>(strlen(pszLine));
        const int nCopy = std::min(std::min(80, nLen), nRecLen - nPos);
        if (nCopy > 0)
            memcpy(pszBuf + nPos, pszLine, nCopy);
    }
    psInfo->iCurItem += 80;
    if (psInfo->iCurItem < nRecLen)
        return nullptr;

    ResetCounters(psInfo);
    if (!_AVCE00ParseTableRecord(psInfo))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error parsing E00 Table Record: \"%s\"", pszBuf);
        return nullptr;
    }
    psInfo->nTableRowsRead++;
    if (psInfo->nTableRowsRead >= psDef->numRecords)
        psInfo->bForceEndOfSection = true;
    return psInfo->pasFields;
}

}  // namespace

/************************************************************************/
/*                         State and sections                           */
/************************************************************************/

AVCE00ParseState *AVCE00ParseStateCreate()
{
    return new AVCE00ParseState();
}

void AVCE00ParseStateFree(AVCE00ParseState *psInfo)
{
    if (psInfo == nullptr)
        return;
    _AVCE00ParseDestroyCurObject(psInfo);
    VUQFree(psInfo->pszSectionHdrLine);
    delete psInfo;
}

void _AVCE00ParseDestroyCurObject(AVCE00ParseState *psInfo)
{
    delete psInfo->psArc;
    psInfo->psArc = nullptr;
    delete psInfo->psPal;
    psInfo->psPal = nullptr;
    delete psInfo->psCnt;
    psInfo->psCnt = nullptr;
    delete psInfo->psLab;
    psInfo->psLab = nullptr;
    delete psInfo->psTol;
    psInfo->psTol = nullptr;
    delete psInfo->psTxt;
    psInfo->psTxt = nullptr;
    delete psInfo->psRxp;
    psInfo->psRxp = nullptr;
    delete psInfo->pasFields;
    psInfo->pasFields = nullptr;
    delete psInfo->psTableDef;
    psInfo->psTableDef = nullptr;
    psInfo->bTableHdrComplete = false;
    QSLDestroy(psInfo->papszPrjLines);
    psInfo->papszPrjLines = nullptr;
    psInfo->eFileType = AVCFileUnknown;
}

AVCFileKind AVCE00ParseSuperSectionHeader(AVCE00ParseState *psInfo,
                                          const char *pszLine)
{
    if (psInfo->eFileType != AVCFileUnknown ||
        psInfo->eSuperSectionType != AVCFileUnknown)
        return AVCFileUnknown;

    AVCFileKind eKind = AVCFileUnknown;
    if (STARTS_WITH_CI(pszLine, "RPL  "))
        eKind = AVCFileRPL;
    else if (STARTS_WITH_CI(pszLine, "TX6  ") ||
             STARTS_WITH_CI(pszLine, "TX7  "))
        eKind = AVCFileTX6;
    else if (STARTS_WITH_CI(pszLine, "RXP  "))
        eKind = AVCFileRXP;
    else if (STARTS_WITH_CI(pszLine, "IFO  "))
        eKind = AVCFileTABLE;
    else
        return AVCFileUnknown;

    psInfo->eSuperSectionType = eKind;
    psInfo->nStartLineNum = psInfo->nCurLineNum;
    const int nPrec = Str2Int(pszLine + 4, 16);
    if (nPrec == 2)
        psInfo->nPrecision = AVC_SINGLE_PREC;
    else if (nPrec == 3)
        psInfo->nPrecision = AVC_DOUBLE_PREC;
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Parse Error: Invalid section header line (\"%s\")!",
                 pszLine);
        psInfo->eSuperSectionType = AVCFileUnknown;
        return AVCFileUnknown;
    }
    return eKind;
}

bool AVCE00ParseSuperSectionEnd(AVCE00ParseState *psInfo,
                                const char *pszLine)
{
    if (psInfo->eFileType == AVCFileUnknown &&
        psInfo->eSuperSectionType != AVCFileUnknown &&
        (STARTS_WITH_CI(pszLine, "JABBERWOCKY") ||
         (psInfo->eSuperSectionType == AVCFileTABLE &&
          STARTS_WITH_CI(pszLine, "EOI"))))
    {
        psInfo->eSuperSectionType = AVCFileUnknown;
        return true;
    }
    return false;
}

AVCFileKind AVCE00ParseSectionHeader(AVCE00ParseState *psInfo,
                                     const char *pszLine)
{
    if (psInfo->eFileType != AVCFileUnknown)
        return AVCFileUnknown;

    AVCFileKind eKind = AVCFileUnknown;
    if (psInfo->eSuperSectionType != AVCFileUnknown)
    {
        const bool bOpens =
            (pszLine[0] != '\0' && !isspace(static_cast<unsigned char>(
                                       pszLine[0])) &&
             !STARTS_WITH_CI(pszLine, "JABBERWOCKY") &&
             !STARTS_WITH_CI(pszLine, "EOI")) ||
            (psInfo->eSuperSectionType == AVCFileTX6 && pszLine[0] == '\0');
        if (!bOpens)
            return AVCFileUnknown;
        eKind = psInfo->eSuperSectionType;
    }
    else
    {
        static const struct
        {
            const char *pszName;
            AVCFileKind eKind;
        } asNames[] = {{"ARC  ", AVCFileARC}, {"PAL  ", AVCFilePAL},
                       {"CNT  ", AVCFileCNT}, {"LAB  ", AVCFileLAB},
                       {"TOL  ", AVCFileTOL}, {"PRJ  ", AVCFilePRJ},
                       {"TXT  ", AVCFileTXT}};
        for (const auto &sName : asNames)
        {
            if (STARTS_WITH_CI(pszLine, sName.pszName))
            {
                eKind = sName.eKind;
                break;
            }
        }
        if (eKind == AVCFileUnknown)
            return AVCFileUnknown;
        const int nPrec = Str2Int(pszLine + 4, 16);
        if (nPrec == 2)
            psInfo->nPrecision = AVC_SINGLE_PREC;
        else if (nPrec == 3)
            psInfo->nPrecision = AVC_DOUBLE_PREC;
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Parse Error: Invalid section header line (\"%s\")!",
                     pszLine);
            return AVCFileUnknown;
        }
    }

    psInfo->nCurObjectId = 0;
    _AVCE00ParseDestroyCurObject(psInfo);
    ResetCounters(psInfo);
    switch (eKind)
    {
        case AVCFileARC:
            psInfo->psArc = new AVCArcRecord();
            break;
        case AVCFilePAL:
        case AVCFileRPL:
            psInfo->psPal = new AVCPolygonRecord();
            break;
        case AVCFileCNT:
            psInfo->psCnt = new AVCCentroidRecord();
            break;
        case AVCFileLAB:
            psInfo->psLab = new AVCLabelRecord();
            break;
        case AVCFileTOL:
            psInfo->psTol = new AVCToleranceRecord();
            break;
        case AVCFileTXT:
        case AVCFileTX6:
            psInfo->psTxt = new AVCTextRecord();
            break;
        case AVCFileRXP:
            psInfo->psRxp = new AVCRxpRecord();
            break;
        case AVCFileTABLE:
            psInfo->psTableDef = new AVCTableDefinition();
            psInfo->bTableHdrComplete = false;
            psInfo->bTableHdrLineRead = false;
            psInfo->nTableRowsRead = 0;
            break;
        default:
            break;
    }
    psInfo->nStartLineNum = psInfo->nCurLineNum;
    VUQFree(psInfo->pszSectionHdrLine);
    psInfo->pszSectionHdrLine = QOXStrdup(pszLine);
    psInfo->eFileType = eKind;
    return eKind;
}

bool AVCE00ParseSectionEnd(AVCE00ParseState *psInfo, const char *pszLine,
                           bool bResetParseInfo)
{
    bool bEnd = psInfo->bForceEndOfSection;
    if (!bEnd)
    {
        switch (psInfo->eFileType)
        {
            case AVCFileARC:
            case AVCFilePAL:
            case AVCFileCNT:
            case AVCFileLAB:
            case AVCFileTOL:
            case AVCFileTXT:
            case AVCFileTX6:
            case AVCFileRXP:
            case AVCFileRPL:
                bEnd = STARTS_WITH_CI(pszLine, "        -1         0");
                break;
            default:
                break;
        }
    }
    if (bEnd && bResetParseInfo)
    {
        _AVCE00ParseDestroyCurObject(psInfo);
        ResetCounters(psInfo);
        psInfo->bForceEndOfSection = false;
        psInfo->eFileType = AVCFileUnknown;
        VUQFree(psInfo->pszSectionHdrLine);
        psInfo->pszSectionHdrLine = nullptr;
    }
    return bEnd;
}

void *AVCE00ParseNextLine(AVCE00ParseState *psInfo, const char *pszLine)
{
    switch (psInfo->eFileType)
    {
        case AVCFileARC:
            return ParseArc(psInfo, pszLine);
        case AVCFilePAL:
        case AVCFileRPL:
            return ParsePal(psInfo, pszLine);
        case AVCFileCNT:
            return ParseCnt(psInfo, pszLine);
        case AVCFileLAB:
            return ParseLab(psInfo, pszLine);
        case AVCFileTOL:
            return ParseTol(psInfo, pszLine);
        case AVCFilePRJ:
            return ParsePrj(psInfo, pszLine);
        case AVCFileTXT:
            return ParseTxt(psInfo, pszLine);
        case AVCFileTX6:
            return ParseTx6(psInfo, pszLine);
        case AVCFileRXP:
            return ParseRxp(psInfo, pszLine);
        case AVCFileTABLE:
            if (!psInfo->bTableHdrComplete)
                return ParseTableDef(psInfo, pszLine);
            return ParseTableRow(psInfo, pszLine);
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "AVCE00ParseNextLine(): Unsupported file type!");
            return nullptr;
    }
}

/************************************************************************/
/*                              Table rows                              */
/************************************************************************/

int _AVCE00ComputeRecSize(int numFields, const AVCFieldDefinition *pasDef,
                          bool bMapped)
{
    int nTotal = 0;
    for (int i = 0; i < numFields; i++)
    {
        const int nCode = pasDef[i].nType1 * 10;
        const int nSize = pasDef[i].nSize;
        if (nCode == 10 || nCode == 20 || nCode == 30)
            nTotal += nSize;
        else if (nCode == 40)
            nTotal += (bMapped && nSize >= 9) ? 24 : 14;
        else if (nCode == 50 && nSize == 4)
            nTotal += 11;
        else if (nCode == 50 && nSize == 2)
            nTotal += 6;
        else if (nCode == 60 && nSize == 4)
            nTotal += 14;
        else if (nCode == 60 && nSize == 8)
            nTotal += 24;
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "_AVCE00ComputeRecSize(): Unsupported field type: "
                     "(type=%d, size=%d)",
                     nCode, nSize);
            return -1;
        }
    }
    return nTotal;
}

bool _AVCE00ParseTableRecord(AVCE00ParseState *psInfo)
{
    const AVCTableDefinition *psDef = psInfo->psTableDef;
    const char *pszBuf = psInfo->achBuf.data();
    const int nRecLen = psInfo->nTableE00RecLength;
    int nPos = 0;
    char szTmp[30];
    auto Take = [&](int nWidth)
    {
        int i = 0;
        for (; i < nWidth && nPos + i < nRecLen; i++)
            szTmp[i] = pszBuf[nPos + i];
        szTmp[i] = '\0';
        nPos += nWidth;
    };

    for (int i = 0; i < psDef->numFields; i++)
    {
        const AVCFieldDefinition &sDef = psDef->asFieldDef[i];
        AVCFieldValue &sVal = (*psInfo->pasFields)[i];
        const int nCode = sDef.nType1 * 10;
        const int nSize = sDef.nSize;
        if (nCode == 10 || nCode == 20 || nCode == 30)
        {
            char *pszStr = sVal.Str();
            const int nCopy = std::max(0, std::min(nSize, nRecLen - nPos));
            memcpy(pszStr, pszBuf + nPos, nCopy);
            pszStr[nCopy] = '\0';
            pszStr[nSize] = '\0';
            nPos += nSize;
        }
        else if (nCode == 40)
        {
            Take(14);
            if (strchr(szTmp, 'E') == nullptr && strchr(szTmp, 'e') == nullptr)
            {
                char *pszDot = strchr(szTmp, '.');
                if (pszDot != nullptr && pszDot != szTmp)
                {
                    pszDot[0] = pszDot[-1];
                    pszDot[-1] = '.';
                }
            }
            /* A missing output precision prints no decimals rather than
             * handing a negative precision to the formatter. */
            const int nPrec = std::max(0, static_cast<int>(sDef.nFmtPrec));
            char szFmt[32];
            QOXsnprintf(szFmt, sizeof(szFmt), "%%%d.%df", nSize, nPrec);
            char szFormatted[512];
            QOXsnprintf(szFormatted, sizeof(szFormatted), szFmt,
                        QOXAtof(szTmp));
            const int nFLen = static_cast<int>(strlen(szFormatted));
            const char *pszSrc = szFormatted;
            if (nFLen > nSize)
                pszSrc += nFLen - nSize;
            char *pszStr = sVal.Str();
            strncpy(pszStr, pszSrc, nSize);
            pszStr[nSize] = '\0';
        }
        else if (nCode == 50 && nSize == 4)
        {
            Take(11);
            sVal.nInt32 = Str2Int(szTmp, 11);
        }
        else if (nCode == 50 && nSize == 2)
        {
            Take(6);
            sVal.nInt16 = static_cast<int16_t>(Str2Int(szTmp, 6));
        }
        else if (nCode == 60 && nSize == 4)
        {
            Take(14);
            sVal.fFloat = static_cast<float>(QOXAtof(szTmp));
        }
        else if (nCode == 60 && nSize == 8)
        {
            Take(24);
            sVal.dDouble = QOXAtof(szTmp);
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "_AVCE00ParseTableRecord(): Unsupported field type "
                     "(type=%d, size=%d)",
                     nCode, nSize);
            return false;
        }
    }
    return true;
}
