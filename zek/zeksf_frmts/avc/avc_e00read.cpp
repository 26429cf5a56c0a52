/*
 * avc_e00read.cpp: the E00 reader. The file is indexed once into sections;
 * repositioning re-reads it from the first line so that the parser's
 * precision and super-section state are the same as on the first pass.
 */
#include "avc.h"

#include <cstring>

namespace
{

bool ErrorPending()
{
    const QOXErr eErr = QOXGetLastErrorType();
    return eErr == QE_Failure || eErr == QE_Fatal;
}

const char *ReadLine(AVCE00Reader *psRead)
{
    return QOXReadLine2L(psRead->fp, 1024, nullptr);
}

void Rewind(AVCE00Reader *psRead)
{
    AVCE00ParseState *psInfo = psRead->psParseState;
    psInfo->nCurLineNum = 0;
    psInfo->nStartLineNum = 0;
    psInfo->bForceEndOfSection = true;
    psInfo->eSuperSectionType = AVCFileUnknown;
    AVCE00ParseSectionEnd(psInfo, "", true);
    psRead->eCurFileType = AVCFileUnknown;
    psRead->bReadAllSections = true;
    VUQFSeekL(psRead->fp, 0, SEEK_SET);
}

const char *IndexName(const AVCE00ParseState *psInfo)
{
    switch (psInfo->eFileType)
    {
        case AVCFileARC:
            return "ARC";
        case AVCFilePAL:
            return "PAL";
        case AVCFileCNT:
            return "CNT";
        case AVCFileLAB:
            return "LAB";
        case AVCFilePRJ:
            return "PRJ";
        case AVCFileTXT:
            return "TXT";
        case AVCFileTX6:
            return "TX6";
        case AVCFileRPL:
            return "RPL";
        case AVCFileTABLE:
            return psInfo->psTableDef ? psInfo->psTableDef->szTableName
                                      : nullptr;
        default:
            return nullptr;
    }
}

void BuildIndex(AVCE00Reader *psRead)
{
    AVCE00ParseState *psInfo = psRead->psParseState;
    bool bFirstOther = true;
    const char *pszLine = nullptr;
    while (!ErrorPending() && (pszLine = ReadLine(psRead)) != nullptr)
    {
        if (bFirstOther)
        {
            if (pszLine[0] == '\0' || STARTS_WITH_CI(pszLine, "EXP "))
            {
                psInfo->nCurLineNum++;
                continue;
            }
            bFirstOther = false;
            const size_t nLen = strlen(pszLine);
            if ((nLen == 79 || nLen == 80) && strchr(pszLine, '~') != nullptr)
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "This looks like a compressed E00 file and cannot be "
                         "processed directly. You may need to uncompress it "
                         "first using the E00compr library or the e00conv "
                         "program.");
                return;
            }
        }

        if (AVCE00ReaderFeedLine(psRead, pszLine) == nullptr)
            continue;
        const char *pszName = IndexName(psInfo);
        if (pszName == nullptr)
            continue;
        auto &asSect = psRead->asSections;
        if (asSect.empty() || asSect.back().eType != psInfo->eFileType ||
            !EQUAL(asSect.back().osName.c_str(), pszName))
        {
            AVCSection sSect;
            sSect.eType = psInfo->eFileType;
            sSect.osName = pszName;
            sSect.osFilename = psRead->osPath;
            sSect.nLineNum = psInfo->nStartLineNum;
            sSect.nFeatureCount = 0;
            asSect.push_back(sSect);
        }
        asSect.back().nFeatureCount++;
    }
}

}  // namespace

/************************************************************************/
/*                          AVCE00ReaderOpen()                          */
/************************************************************************/

AVCE00Reader *AVCE00ReaderOpen(const char *pszPath)
{
    QOXErrorReset();
    VUQStatRecord sStat;
    if (pszPath == nullptr || pszPath[0] == '\0' ||
        VUQStatL(pszPath, &sStat) != 0 || VUQ_ISDIR(sStat.st_mode))
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Invalid E00 file path: %s.",
                 pszPath ? pszPath : "(nullptr)");
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    if (fp == nullptr)
        return nullptr;

    char szHeader[6] = {};
    if (VUQFReadL(szHeader, 1, 5, fp) != 5 || !STARTS_WITH_CI(szHeader, "EXP "))
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "This does not look like a E00 file: does not start with "
                 "a EXP header.");
        VUQFCloseL(fp);
        return nullptr;
    }
    VUQFSeekL(fp, 0, SEEK_SET);

    auto *psRead = new AVCE00Reader();
    psRead->fp = fp;
    psRead->osPath = pszPath;
    std::string osName = pszPath;
    size_t nSep = osName.rfind('/');
    if (nSep == std::string::npos)
        nSep = osName.rfind('\\');
    if (nSep == std::string::npos)
        nSep = osName.rfind(':');
    if (nSep != std::string::npos)
        osName = osName.substr(nSep + 1);
    const size_t nDot = osName.rfind('.');
    if (nDot != std::string::npos)
        osName.resize(nDot);
    psRead->osName = osName;
    psRead->psParseState = AVCE00ParseStateCreate();

    BuildIndex(psRead);
    if (ErrorPending())
    {
        AVCE00ReaderClose(psRead);
        return nullptr;
    }

    Rewind(psRead);
    QOXErrorReset();
    if (psRead->asSections.empty())
    {
        AVCE00ReaderClose(psRead);
        return nullptr;
    }
    return psRead;
}

void AVCE00ReaderClose(AVCE00Reader *psRead)
{
    if (psRead == nullptr)
        return;
    if (psRead->fp)
        VUQFCloseL(psRead->fp);
    AVCE00ParseStateFree(psRead->psParseState);
    delete psRead;
}

/************************************************************************/
/*                        AVCE00ReaderFeedLine()                        */
/************************************************************************/

void *AVCE00ReaderFeedLine(AVCE00Reader *psRead, const char *pszLine)
{
    AVCE00ParseState *psInfo = psRead->psParseState;
    QOXErrorReset();
    psInfo->nCurLineNum++;

    if (psInfo->bForceEndOfSection)
    {
        AVCE00ParseSectionEnd(psInfo, pszLine, true);
        psRead->eCurFileType = AVCFileUnknown;
    }

    if (AVCE00ParseSuperSectionEnd(psInfo, pszLine))
        return nullptr;

    if (psRead->eCurFileType == AVCFileUnknown)
    {
        if (AVCE00ParseSuperSectionHeader(psInfo, pszLine) !=
            AVCFileUnknown)
            return nullptr;
        psRead->eCurFileType = AVCE00ParseSectionHeader(psInfo, pszLine);
        if (psRead->eCurFileType == AVCFileTABLE)
            AVCE00ParseNextLine(psInfo, pszLine);
        return nullptr;
    }

    if (psRead->eCurFileType == AVCFileTABLE && !psInfo->bTableHdrComplete)
    {
        AVCE00ParseNextLine(psInfo, pszLine);
        return nullptr;
    }

    if (AVCE00ParseSectionEnd(psInfo, pszLine, false))
    {
        psRead->eCurFileType = AVCFileUnknown;
        AVCE00ParseSectionEnd(psInfo, pszLine, true);
        return nullptr;
    }
    return AVCE00ParseNextLine(psInfo, pszLine);
}

/************************************************************************/
/*                       AVCE00ReaderGotoSection()                      */
/************************************************************************/

int AVCE00ReaderGotoSection(AVCE00Reader *psRead, const AVCSection *psSect,
                            bool bContinue)
{
    QOXErrorReset();
    const AVCSection *psFound = nullptr;
    for (const auto &sSect : psRead->asSections)
    {
        if (sSect.eType == psSect->eType &&
            EQUAL(sSect.osName.c_str(), psSect->osName.c_str()))
        {
            psFound = &sSect;
            break;
        }
    }
    if (psFound == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Requested E00 section does not exist!");
        return -1;
    }

    Rewind(psRead);
    const int nTarget = psFound->nLineNum;
    const char *pszLine = nullptr;
    while (psRead->psParseState->nCurLineNum < nTarget && !ErrorPending() &&
           (pszLine = ReadLine(psRead)) != nullptr)
        AVCE00ReaderFeedLine(psRead, pszLine);

    psRead->bReadAllSections = bContinue;
    return 0;
}

/************************************************************************/
/*                       AVCE00ReaderNextObject()                       */
/************************************************************************/

void *AVCE00ReaderNextObject(AVCE00Reader *psRead)
{
    QOXErrorReset();
    const char *pszLine = nullptr;
    while (!ErrorPending() && (pszLine = ReadLine(psRead)) != nullptr)
    {
        /* The section of a positioned read ends before this line. */
        if (!psRead->bReadAllSections &&
            psRead->psParseState->bForceEndOfSection)
        {
            psRead->psParseState->nCurLineNum++;
            AVCE00ParseSectionEnd(psRead->psParseState, pszLine, true);
            psRead->eCurFileType = AVCFileUnknown;
            return nullptr;
        }
        void *pObj = AVCE00ReaderFeedLine(psRead, pszLine);
        if (pObj != nullptr)
            return pObj;
        if (!psRead->bReadAllSections &&
            psRead->eCurFileType == AVCFileUnknown)
            return nullptr;
    }
    return nullptr;
}
