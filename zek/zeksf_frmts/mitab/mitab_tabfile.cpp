/*
 * mitab_tabfile.cpp: a native MapInfo table as a layer: the ".tab" header
 * (read, scanned twice, written back), the ".dat", ".map" and ".id" files
 * behind it, reading by id, writing, rewriting and deleting features, and
 * schema changes.
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

namespace
{
std::string TABUpperName(const char *pszName)
{
    std::string os(pszName ? pszName : "");
    for (char &c : os)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return os;
}

std::string RecodeText(const char *pszText, const char *pszFrom,
                       const char *pszTo)
{
    if (pszFrom[0] == '\0' || pszTo[0] == '\0')
        return pszText;
    char *pszRecoded = QOXRecode(pszText, pszFrom, pszTo);
    if (pszRecoded == nullptr)
        return pszText;
    std::string os(pszRecoded);
    VUQFree(pszRecoded);
    return os;
}

bool IsContinuationByte(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

/* Tokens of a header line: blanks, tabs and "(),;" separate, double-quoted
 * text is one token. The caller frees them with QSLDestroy. */
char **TokenizeTABLine(const char *pszLine)
{
    return QSLTokenizeString2(pszLine, " \t(),;", QSLT_HONOUR_QUOTES);
}
}  // namespace

/************************************************************************/
/*                          Description texts                           */
/************************************************************************/

std::string TABDescriptionText(const char *pszLine)
{
    const char *pszFirst = strchr(pszLine, '"');
    if (pszFirst == nullptr)
        return pszLine;
    const char *pszLast = strrchr(pszLine, '"');
    if (pszLast == pszFirst)
        return pszFirst + 1;
    return std::string(pszFirst + 1, pszLast);
}

char *TABEscapeDescription(const char *pszText, bool bDoubleQuotes)
{
    if (pszText == nullptr)
        return nullptr;
    std::string osOut;
    int nEscapedLen = 0;
    for (int i = 0; pszText[i] != '\0' && i < 509; i++)
    {
        const unsigned char c = static_cast<unsigned char>(pszText[i]);
        if (!IsContinuationByte(c) && nEscapedLen >= 508)
            break;
        if (c == '\n' || c == '\r')
        {
            osOut += ' ';
            nEscapedLen++;
        }
        else if (c == '"')
        {
            osOut += '"';
            if (bDoubleQuotes)
                osOut += '"';
            nEscapedLen += 2;
        }
        else
        {
            osOut += static_cast<char>(c);
            nEscapedLen++;
        }
    }
    return VUQStrdup(osOut.c_str());
}

char *TABUnescapeDescription(const char *pszText)
{
    if (pszText == nullptr)
        return nullptr;
    std::string osOut;
    for (int i = 0; pszText[i] != '\0' && i < 509; i++)
    {
        const unsigned char c = static_cast<unsigned char>(pszText[i]);
        if (c == '"' && pszText[i + 1] == '"')
        {
            osOut += '"';
            i++;
            continue;
        }
        if (!IsContinuationByte(c) && osOut.size() >= 508)
            break;
        osOut += static_cast<char>(c);
    }
    return VUQStrdup(osOut.c_str());
}

/************************************************************************/
/*                          Construction, Open                          */
/************************************************************************/

TABFile::TABFile() = default;

TABFile::~TABFile()
{
    TABFile::Close();
}

int TABFile::Open(const char *pszFname, TABAccess eAccess,
                  bool bTestOpenNoError, int nBlockSizeForCreate,
                  const char *pszCharset)
{
    QOXErrorReset();
    if (m_poMAPFile != nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    m_eAccessMode = eAccess;

    std::string osName(pszFname ? pszFname : "");
    const size_t nLen = osName.size();
    bool bUpper = false;
    if (nLen > 4)
    {
        const std::string osExt = osName.substr(nLen - 4);
        if (osExt == ".TAB" || osExt == ".MAP" || osExt == ".DAT")
            bUpper = true;
    }
    if (nLen <= 4 || (!bUpper && !EQUAL(osName.c_str() + nLen - 4, ".TAB") &&
                      !EQUAL(osName.c_str() + nLen - 4, ".MAP") &&
                      !EQUAL(osName.c_str() + nLen - 4, ".DAT")))
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Open() failed for %s: invalid filename extension",
                     osName.c_str());
        else
            QOXErrorReset();
        return -1;
    }
    osName.replace(nLen - 4, 4, bUpper ? ".TAB" : ".tab");
    m_pszFname = VUQStrdup(osName.c_str());

    if (eAccess == TABRead || eAccess == TABReadWrite)
    {
        m_papszTABFile = TABReadAllLines(m_pszFname);
        if (m_papszTABFile == nullptr)
        {
            if (!bTestOpenNoError)
                QOXError(QE_Failure, QOXE_FileAccess, "Failed opening %s.",
                         m_pszFname);
            VUQFree(m_pszFname);
            m_pszFname = nullptr;
            return -1;
        }
        if (ScanTABHeader(bTestOpenNoError) != 0)
        {
            QSLDestroy(m_papszTABFile);
            m_papszTABFile = nullptr;
            VUQFree(m_pszFname);
            m_pszFname = nullptr;
            return -1;
        }
    }
    else
    {
        m_nVersion = 300;
        SetCharset(pszCharset != nullptr && pszCharset[0] ? pszCharset
                                                          : "Neutral");
        m_eTableType = TABTableNative;
        char *pszBase = TABFileBaseName(m_pszFname);
        m_poDefn = new ZEKFeatureDefn(pszBase);
        VUQFree(pszBase);
        m_poDefn->Reference();
        m_bNeedTABRewrite = true;
    }

    std::string osDat(m_pszFname);
    const bool bUpperTab = osDat.compare(osDat.size() - 4, 4, ".TAB") == 0;
    osDat.replace(osDat.size() - 4, 4,
                  m_eTableType == TABTableDBF ? (bUpperTab ? ".DBF" : ".dbf")
                                              : (bUpperTab ? ".DAT" : ".dat"));
    const char *pszEncoding = MapInfoCharsetToEncoding(GetCharset());
    m_poDATFile = new TABDATFile(pszEncoding);
    if (m_poDATFile->Open(osDat.c_str(), eAccess, m_eTableType) != 0)
    {
        Close();
        if (bTestOpenNoError)
            QOXErrorReset();
        return -1;
    }
    m_nLastFeatureId = m_poDATFile->GetRecordCount();

    if (eAccess != TABWrite && ParseTABFields() != 0)
    {
        Close();
        if (bTestOpenNoError)
            QOXErrorReset();
        return -1;
    }

    std::string osMap(osDat);
    const bool bUpperDat = osMap.compare(osMap.size() - 4, 4, ".DAT") == 0;
    osMap.replace(osMap.size() - 4, 4, bUpperDat ? ".MAP" : ".map");
    m_poMAPFile = new TABMAPFile(pszEncoding);
    if (eAccess == TABWrite)
    {
        if (m_poMAPFile->Open(osMap.c_str(), eAccess, false,
                              nBlockSizeForCreate) != 0)
        {
            Close();
            if (bTestOpenNoError)
                QOXErrorReset();
            return -1;
        }
    }
    else if (m_poMAPFile->Open(osMap.c_str(), eAccess, true) < 0)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess, "Open() failed for %s",
                     osMap.c_str());
        Close();
        return -1;
    }

    if (eAccess != TABWrite)
    {
        int nPoints = 0, nLines = 0, nRegions = 0, nTexts = 0;
        TABMAPHeaderBlock *poHeader = m_poMAPFile->GetHeaderBlock();
        if (poHeader != nullptr && m_poMAPFile->GetFileSize() > 0)
        {
            nPoints = poHeader->m_numPointObjects;
            nLines = poHeader->m_numLineObjects;
            nRegions = poHeader->m_numRegionObjects;
            nTexts = poHeader->m_numTextObjects;
        }
        // Counts come from the file: added in 64 bits.
        const int64_t p = static_cast<int64_t>(nPoints) + nTexts;
        if (p > 0 && nLines == 0 && nRegions == 0)
            m_poDefn->SetGeomType(wkbPoint);
        else if (p == 0 && nLines > 0 && nRegions == 0)
            m_poDefn->SetGeomType(wkbLineString);
        else if (p == 0 && nLines == 0 && nRegions == 0 && eAccess == TABRead)
            m_poDefn->SetGeomType(wkbNone);

        bool bIndexed = false;
        for (int i = 0; i < m_poDefn->GetFieldCount(); i++)
            bIndexed = bIndexed || m_panIndexNo[i] > 0;
        if (bIndexed)
            InitializeIndexSupportOfTable(m_pszFname);

        if (m_poDefn->GetGeomFieldCount() > 0)
            m_poDefn->GetGeomFieldDefn(0)->SetSpatialRef(GetSpatialRef());
    }
    return 0;
}

void TABFile::InitializeIndexSupportOfTable(const char *pszFname)
{
    // A table opened without the driver's registration still reads its
    // ".ind" file.
    TABInstallINDStorage();

    const std::string osPath = QOXGetPath(pszFname);
    const std::string osBase = QOXGetBasename(pszFname);
    const size_t nLen = strlen(pszFname);
    const bool bUpper =
        nLen > 4 && strcmp(pszFname + nLen - 4, ".TAB") == 0;
    std::string osIND =
        QOXFormFilename(osPath.c_str(), osBase.c_str(), bUpper ? "IND" : "ind");
    TABFixExtensionCase(osIND);
    VUQStatBufL sStat;
    if (VUQStatL(osIND.c_str(), &sStat) != 0)
    {
        QOXDebug("MITAB", "At least one field is supposed to be indexed, "
                          "but index file is missing");
        return;
    }

    QOXXMLNode *psRoot =
        QOXCreateXMLNode(nullptr, QXT_Element, "ZEKMILayerAttrIndex");
    QOXCreateXMLElementAndValue(psRoot, "MIIDFilename", osIND.c_str());
    for (int i = 0; i < m_poDefn->GetFieldCount(); i++)
    {
        if (m_panIndexNo[i] <= 0)
            continue;
        QOXXMLNode *psIndex =
            QOXCreateXMLNode(psRoot, QXT_Element, "ZEKMIAttrIndex");
        QOXCreateXMLElementAndValue(psIndex, "FieldIndex",
                                    QOXSPrintf("%d", i));
        QOXCreateXMLElementAndValue(psIndex, "FieldName",
                                    m_poDefn->GetFieldDefn(i)->GetNameRef());
        QOXCreateXMLElementAndValue(psIndex, "IndexIndex",
                                    QOXSPrintf("%d", m_panIndexNo[i]));
    }
    char *pszRawXML = QOXSerializeXMLTree(psRoot);
    QOXDestroyXMLNode(psRoot);
    InitializeIndexSupport(pszRawXML);
    QOXFree(pszRawXML);

    // In update, new and rewritten records add their keys, so that the
    // file answers for them when the table is opened again.
    if (m_eAccessMode == TABReadWrite)
    {
        auto poINDFile = new TABINDFile();
        if (poINDFile->Open(osIND.c_str(), "r+", true) != 0)
        {
            delete poINDFile;
            return;
        }
        m_poINDFile = poINDFile;
        for (int i = 0; i < m_poDefn->GetFieldCount(); i++)
        {
            if (m_panIndexNo[i] > 0)
                m_poINDFile->SetKeyFieldType(m_panIndexNo[i],
                                             GetNativeFieldType(i));
        }
    }
}

int TABFile::Close()
{
    QOXErrorReset();
    if (m_poMAPFile != nullptr)
    {
        if (m_eAccessMode != TABRead)
            WriteTABFile();
        m_poMAPFile->Close();
        delete m_poMAPFile;
        m_poMAPFile = nullptr;
    }
    if (m_poDATFile != nullptr)
    {
        m_poDATFile->Close();
        delete m_poDATFile;
        m_poDATFile = nullptr;
    }
    if (m_poINDFile != nullptr)
    {
        m_poINDFile->Close();
        delete m_poINDFile;
        m_poINDFile = nullptr;
    }
    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    if (m_poDefn != nullptr)
    {
        m_poDefn->Release();
        m_poDefn = nullptr;
    }
    if (m_poSpatialRef != nullptr)
    {
        m_poSpatialRef->Release();
        m_poSpatialRef = nullptr;
    }
    QSLDestroy(m_papszTABFile);
    m_papszTABFile = nullptr;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    VUQFree(m_panIndexNo);
    m_panIndexNo = nullptr;
    m_anMatchingFIDs.clear();
    m_bHasMatchingFIDs = false;
    m_nCurFeatureId = 0;
    m_nLastFeatureId = 0;
    m_oSetFields.clear();
    m_bNeedTABRewrite = false;
    m_bIndexesStale = false;
    return 0;
}

/************************************************************************/
/*                             The header                               */
/************************************************************************/

int TABFile::ScanTABHeader(bool bTestOpenNoError)
{
    if (m_eAccessMode == TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ParseTABFile() can be used only with Read access.");
        return -1;
    }
    const int numLines = QSLCount(m_papszTABFile);
    bool bInsideTableDef = false;
    bool bFoundFields = false;
    bool bFoundCharset = false;
    for (int iLine = 0; iLine < numLines; iLine++)
    {
        char **papszTok = TokenizeTABLine(m_papszTABFile[iLine]);
        if (QSLCount(papszTok) < 2)
        {
            QSLDestroy(papszTok);
            continue;
        }
        if (EQUAL(papszTok[0], "!version"))
        {
            m_nVersion = atoi(papszTok[1]);
            if (m_nVersion == 100)
            {
                SetCharset("Neutral");
                bFoundCharset = true;
                m_eTableType = TABTableNative;
                bInsideTableDef = true;
            }
        }
        else if (EQUAL(papszTok[0], "!edit_version"))
        {
            m_nVersion = atoi(papszTok[1]);
        }
        else if (EQUAL(papszTok[0], "!charset"))
        {
            SetCharset(papszTok[1]);
            bFoundCharset = true;
        }
        else if (EQUAL(papszTok[0], "Definition") &&
                 EQUAL(papszTok[1], "Table"))
        {
            bInsideTableDef = true;
        }
        else if (bInsideTableDef && !bFoundFields &&
                 (EQUAL(papszTok[0], "Type") || EQUAL(papszTok[0], "FORMAT:")))
        {
            if (EQUAL(papszTok[1], "NATIVE") || EQUAL(papszTok[1], "LINKED"))
                m_eTableType = TABTableNative;
            else if (EQUAL(papszTok[1], "DBF"))
                m_eTableType = TABTableDBF;
            else
            {
                if (!bTestOpenNoError)
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Unsupported table type '%s' in file %s.  This "
                             "type of .TAB file cannot be read by this "
                             "library.",
                             papszTok[1], m_pszFname);
                QSLDestroy(papszTok);
                return -1;
            }
        }
        else if (bInsideTableDef && !bFoundFields &&
                 EQUAL(papszTok[0], "Description"))
        {
            const std::string osDesc =
                TABDescriptionText(m_papszTABFile[iLine]);
            if (!osDesc.empty())
            {
                const std::string osUtf8 =
                    RecodeText(osDesc.c_str(), GetEncoding(), QOX_ENC_UTF8);
                char *pszUnescaped = TABUnescapeDescription(osUtf8.c_str());
                VOXAMajorObject::SetMetadataItem("DESCRIPTION", pszUnescaped,
                                                 "");
                VUQFree(pszUnescaped);
            }
        }
        else if (bInsideTableDef && !bFoundFields &&
                 (EQUAL(papszTok[0], "Fields") ||
                  EQUAL(papszTok[0], "FIELDS:")))
        {
            const int n = atoi(papszTok[1]);
            if (n <= 0 || n > 2048 || n + iLine >= numLines)
            {
                if (!bTestOpenNoError)
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "Invalid number of fields (%s) at line %d in "
                             "file %s",
                             papszTok[1], iLine + 1, m_pszFname);
                QSLDestroy(papszTok);
                return -1;
            }
            bFoundFields = true;
            bInsideTableDef = false;
        }
        QSLDestroy(papszTok);
    }
    if (!bFoundCharset)
        SetCharset("Neutral");
    if (!bFoundFields)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s contains no table field definition.  This type of "
                     ".TAB file cannot be read by this library.",
                     m_pszFname);
        return -1;
    }
    return 0;
}

int TABFile::ParseTABFields()
{
    if (m_eAccessMode == TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ParseTABFile() can be used only with Read access.");
        return -1;
    }
    char *pszBase = TABFileBaseName(m_pszFname);
    m_poDefn = new ZEKFeatureDefn(pszBase);
    VUQFree(pszBase);
    m_poDefn->Reference();

    const int numLines = QSLCount(m_papszTABFile);
    const char *pszEncoding = GetEncoding();
    int iFieldsLine = -1;
    for (int iLine = 0; iLine < numLines; iLine++)
    {
        const char *psz = m_papszTABFile[iLine];
        while (*psz == ' ' || *psz == '\t')
            psz++;
        if (strlen(psz) >= 7 && STARTS_WITH_CI(psz, "Fields"))
        {
            iFieldsLine = iLine;
            const int n = atoi(psz + 7);
            if (n <= 0 || n > 2048 || n + iLine >= numLines)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Invalid number of fields (%s) at line %d in file %s",
                         psz + 7, iLine + 1, m_pszFname);
                return -1;
            }
            m_panIndexNo = static_cast<int *>(VUQCalloc(n, sizeof(int)));
            for (int i = 0; i < n; i++)
            {
                const int iFieldLine = iLine + 1 + i;
                char **papszTok = TokenizeTABLine(m_papszTABFile[iFieldLine]);
                const int nTok = QSLCount(papszTok);
                bool bOK = nTok >= 2;
                TABNativeType eType = TABFUnknown;
                ZEKFieldType eZType = ZFTString;
                int nCheckWidth = 0, nCheckPrec = 0;
                int nWidth = 0, nPrec = 0;
                if (bOK)
                {
                    const char *pszKw = papszTok[1];
                    if (EQUAL(pszKw, "char") && nTok >= 3)
                    {
                        eType = TABFChar;
                        nCheckWidth = atoi(papszTok[2]);
                        nWidth = std::max(0, nCheckWidth);
                    }
                    else if (EQUAL(pszKw, "integer") ||
                             EQUAL(pszKw, "smallint"))
                    {
                        eType = EQUAL(pszKw, "integer") ? TABFInteger
                                                        : TABFSmallInt;
                        eZType = ZFTInteger;
                        if (nTok >= 3 && atoi(papszTok[2]) > 0)
                            nWidth = atoi(papszTok[2]);
                    }
                    else if (EQUAL(pszKw, "decimal") && nTok >= 4)
                    {
                        eType = TABFDecimal;
                        eZType = ZFTReal;
                        nCheckWidth = atoi(papszTok[2]);
                        nCheckPrec = atoi(papszTok[3]);
                        nWidth = nCheckWidth;
                        nPrec = nCheckPrec;
                    }
                    else if (EQUAL(pszKw, "float"))
                    {
                        eType = TABFFloat;
                        eZType = ZFTReal;
                    }
                    else if (EQUAL(pszKw, "date"))
                    {
                        eType = TABFDate;
                        eZType = ZFTDate;
                        nWidth = 10;
                    }
                    else if (EQUAL(pszKw, "time"))
                    {
                        eType = TABFTime;
                        eZType = ZFTTime;
                        nWidth = 9;
                    }
                    else if (EQUAL(pszKw, "datetime"))
                    {
                        eType = TABFDateTime;
                        eZType = ZFTDateTime;
                        nWidth = 19;
                    }
                    else if (EQUAL(pszKw, "logical"))
                    {
                        eType = TABFLogical;
                        nWidth = 1;
                    }
                    else
                        bOK = false;
                }
                std::string osName;
                if (bOK)
                {
                    osName = RecodeText(papszTok[0], pszEncoding, QOX_ENC_UTF8);
                    bOK = m_poDATFile->CheckFieldFromTAB(
                              i, osName.c_str(), eType, nCheckWidth,
                              nCheckPrec) == 0;
                }
                if (!bOK)
                {
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "Failed to parse field definition at line %d in "
                             "file %s",
                             iFieldLine + 1, m_pszFname);
                    QSLDestroy(papszTok);
                    return -1;
                }
                if (nTok >= 4 && EQUAL(papszTok[nTok - 2], "Index"))
                    m_panIndexNo[i] = atoi(papszTok[nTok - 1]);
                ZEKFieldDefn oField(osName.c_str(), eZType);
                oField.SetWidth(nWidth);
                oField.SetPrecision(nPrec);
                m_poDefn->AddFieldDefn(&oField);
                m_oSetFields.insert(TABUpperName(osName.c_str()));
                QSLDestroy(papszTok);
            }
            break;
        }
    }
    (void)iFieldsLine;
    if (m_poDefn->GetFieldCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s contains no table field definition.  This type of .TAB "
                 "file cannot be read by this library.",
                 m_pszFname);
        return -1;
    }
    return 0;
}

int TABFile::WriteTABFile()
{
    if (!m_bNeedTABRewrite)
        return 0;
    if (m_poMAPFile == nullptr || m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "WriteTABFile() can be used only with Write access.");
        return -1;
    }
    m_nVersion = std::max(m_nVersion, m_poMAPFile->MinimumTABVersion());

    VUQLFILE *fp = VUQFOpenL(m_pszFname, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to create file `%s'",
                 m_pszFname);
        return -1;
    }
    const char *pszEncoding = GetEncoding();
    const char *pszCharset = GetCharset() ? GetCharset() : "Neutral";
    std::string osOut;
    osOut += "!table\n";
    osOut += QOXSPrintf("!version %d\n", m_nVersion);
    osOut += QOXSPrintf("!charset %s\n", pszCharset);
    osOut += "\n";
    osOut += "Definition Table\n";
    osOut += QOXSPrintf("  Type NATIVE Charset \"%s\"\n", pszCharset);
    const char *pszDesc =
        VOXAMajorObject::GetMetadataItem("DESCRIPTION", "");
    if (pszDesc != nullptr)
    {
        char *pszEscaped = TABEscapeDescription(pszDesc, true);
        const std::string osDesc =
            RecodeText(pszEscaped, QOX_ENC_UTF8, pszEncoding);
        VUQFree(pszEscaped);
        osOut += QOXSPrintf("  Description \"%s\"\n", osDesc.c_str());
    }
    const int nFields = m_poDefn ? m_poDefn->GetFieldCount() : 0;
    if (nFields > 0)
    {
        osOut += QOXSPrintf("  Fields %d\n", nFields);
        for (int i = 0; i < nFields; i++)
        {
            const ZEKFieldDefn *poField = m_poDefn->GetFieldDefn(i);
            std::string osType;
            switch (m_poDATFile->GetNativeFieldType(i))
            {
                case TABFChar:
                    osType = QOXSPrintf("Char (%d)", poField->GetWidth());
                    break;
                case TABFInteger:
                    osType = poField->GetWidth() == 0
                                 ? std::string("Integer")
                                 : QOXSPrintf("Integer (%d)",
                                              poField->GetWidth());
                    break;
                case TABFSmallInt:
                    osType = poField->GetWidth() == 0
                                 ? std::string("SmallInt")
                                 : QOXSPrintf("SmallInt (%d)",
                                              poField->GetWidth());
                    break;
                case TABFDecimal:
                    osType = QOXSPrintf("Decimal (%d,%d)", poField->GetWidth(),
                                        poField->GetPrecision());
                    break;
                case TABFFloat:
                    osType = "Float";
                    break;
                case TABFDate:
                    osType = "Date";
                    break;
                case TABFLogical:
                    osType = "Logical";
                    break;
                case TABFTime:
                    osType = "Time";
                    break;
                case TABFDateTime:
                    osType = "DateTime";
                    break;
                default:
                    QOXError(QE_Failure, QOXE_AssertFailed,
                             "WriteTABFile(): Unsupported field type");
                    VUQFCloseL(fp);
                    return -1;
            }
            const std::string osName =
                RecodeText(poField->GetNameRef(), QOX_ENC_UTF8, pszEncoding);
            char *pszValid = TABMakeValidFieldName(osName.c_str());
            if (IndexNumberOfField(i) > 0)
                osOut += QOXSPrintf("    %s %s Index %d ;\n", pszValid,
                                    osType.c_str(), IndexNumberOfField(i));
            else
                osOut += QOXSPrintf("    %s %s ;\n", pszValid, osType.c_str());
            VUQFree(pszValid);
        }
    }
    else
    {
        osOut += "  Fields 1\n";
        osOut += "    FID Integer ;\n";
    }
    const bool bOK = VUQFWriteL(osOut.data(), 1, osOut.size(), fp) ==
                     osOut.size();
    VUQFCloseL(fp);
    if (!bOK)
        return -1;
    m_bNeedTABRewrite = false;
    return 0;
}

QOXErr TABFile::SetMetadataItem(const char *pszName, const char *pszValue,
                                const char *pszDomain)
{
    if (pszName != nullptr && EQUAL(pszName, "DESCRIPTION") &&
        (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        if (m_eAccessMode == TABRead)
            QOXError(QE_Warning, QOXE_Generic,
                     "Description will not save in TAB file in readonly "
                     "mode.");
        m_bNeedTABRewrite = true;
        char *pszEscaped = TABEscapeDescription(pszValue, false);
        const QOXErr eErr =
            VOXAMajorObject::SetMetadataItem(pszName, pszEscaped, pszDomain);
        if (pszEscaped != nullptr)
            QOXDebug("MITAB", "Set description to '%s'", pszEscaped);
        VUQFree(pszEscaped);
        return eErr;
    }
    return VOXAMajorObject::SetMetadataItem(pszName, pszValue, pszDomain);
}

/************************************************************************/
/*                               Reading                                */
/************************************************************************/

void TABFile::ResetReading()
{
    m_anMatchingFIDs.clear();
    m_bHasMatchingFIDs = false;
    m_iMatchingFID = 0;
    m_nCurFeatureId = 0;
    if (m_poMAPFile != nullptr)
    {
        m_poMAPFile->ResetReading();
        m_bUseSpatialTraversal = false;
        m_poMAPFile->ClearCoordFilter();
        if (m_poSpatialFilter != nullptr)
        {
            ZEKEnvelope sEnv;
            m_poSpatialFilter->getEnvelope(&sEnv);
            double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
            m_poMAPFile->GetSpatialFilter(dXMin, dYMin, dXMax, dYMax);
            if (sEnv.MinX > dXMin || sEnv.MinY > dYMin || sEnv.MaxX < dXMax ||
                sEnv.MaxY < dYMax)
            {
                m_bUseSpatialTraversal = true;
                m_poMAPFile->SetSpatialFilter(sEnv.MinX, sEnv.MinY,
                                              sEnv.MaxX, sEnv.MaxY);
            }
        }
    }
    m_bLastOpWasRead = false;
    m_bLastOpWasWrite = false;
}

VIntBig TABFile::GetNextFeatureId(VIntBig nPrevId)
{
    if (m_bLastOpWasWrite)
        ResetReading();
    m_bLastOpWasRead = true;
    if (nPrevId < INT32_MIN || nPrevId > INT32_MAX)
        return -1;
    if (m_bUseSpatialTraversal && m_poMAPFile != nullptr)
        return m_poMAPFile->GetNextFeatureId(static_cast<int>(nPrevId));

    if (m_poAttrFilter != nullptr && !m_bIndexesStale)
    {
        if (!m_bHasMatchingFIDs)
        {
            VIntBig *panFIDs =
                m_poAttrFilter->EvaluateAgainstIndices(this, nullptr);
            if (panFIDs != nullptr)
            {
                m_anMatchingFIDs.clear();
                for (int i = 0; panFIDs[i] != -1; i++)
                    m_anMatchingFIDs.push_back(panFIDs[i]);
                m_anMatchingFIDs.push_back(-1);
                QOXFree(panFIDs);
                m_bHasMatchingFIDs = true;
                m_iMatchingFID = 0;
            }
        }
        if (m_bHasMatchingFIDs)
        {
            // Records the index names but the table no longer holds (or
            // never held, in a damaged file) are passed over: the caller
            // would take an unreadable id for the end of the table.
            while (m_iMatchingFID < m_anMatchingFIDs.size() &&
                   m_anMatchingFIDs[m_iMatchingFID] != -1)
            {
                const VIntBig nId = m_anMatchingFIDs[m_iMatchingFID++] + 1;
                if (nId < 1 || nId > m_nLastFeatureId ||
                    m_poMAPFile->MoveToObjId(static_cast<int>(nId)) != 0 ||
                    m_poDATFile->GetRecordBlock(static_cast<int>(nId)) ==
                        nullptr)
                    continue;
                if (m_poMAPFile->GetCurObjType() != TAB_GEOM_NONE ||
                    !m_poDATFile->CurrentRecordIsDeleted())
                    return nId;
            }
            return -1;
        }
    }

    int nId = nPrevId <= 0 ? 1 : static_cast<int>(nPrevId) + 1;
    if (m_nLastFeatureId < 1 || nPrevId >= m_nLastFeatureId)
        return -1;
    for (; nId <= m_nLastFeatureId; nId++)
    {
        if (m_poMAPFile->MoveToObjId(nId) != 0 ||
            m_poDATFile->GetRecordBlock(nId) == nullptr)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "GetNextFeatureId() failed: unable to set read pointer "
                     "to feature id %d",
                     nId);
            return -1;
        }
        if (m_poMAPFile->GetCurObjType() != TAB_GEOM_NONE ||
            !m_poDATFile->CurrentRecordIsDeleted())
            return nId;
    }
    return -1;
}

TABFeature *TABFile::GetFeatureRef(VIntBig nFeatureId)
{
    QOXErrorReset();
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetFeatureRef() failed: file is not opened!");
        return nullptr;
    }
    if (m_bLastOpWasWrite)
        ResetReading();
    m_bLastOpWasRead = true;
    if (nFeatureId <= 0 || nFeatureId > m_nLastFeatureId ||
        m_poMAPFile->MoveToObjId(static_cast<int>(nFeatureId)) != 0 ||
        m_poDATFile->GetRecordBlock(static_cast<int>(nFeatureId)) == nullptr)
        return nullptr;
    if (m_poDATFile->CurrentRecordIsDeleted())
    {
        if (m_poMAPFile->GetCurObjType() != TAB_GEOM_NONE)
            QOXError(QE_Failure, QOXE_Generic,
                     "Valid .MAP record %" PRId64
                     " found, but .DAT is marked as deleted. File likely "
                     "corrupt",
                     nFeatureId);
        return nullptr;
    }

    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    const int nType = m_poMAPFile->GetCurObjType();
    std::unique_ptr<TABFeature> poFeature(
        TABFeature::NewForMapInfoType(nType, m_poDefn));
    if (poFeature == nullptr)
        return nullptr;
    poFeature->ReadRecordFromDATFile(m_poDATFile);
    if (nType != TAB_GEOM_NONE)
    {
        std::unique_ptr<TABMAPObjHdr> poHdr(
            TABMAPObjHdr::NewObj(nType, static_cast<int32_t>(nFeatureId)));
        if (poHdr == nullptr ||
            poHdr->ReadObj(m_poMAPFile->GetCurObjBlock()) != 0 ||
            poFeature->ReadGeometryFromMAPFile(m_poMAPFile, poHdr.get()) != 0)
            return nullptr;
    }
    m_nCurFeatureId = nFeatureId;
    poFeature->SetFID(nFeatureId);
    poFeature->m_bIsDeleted = false;
    m_poCurFeature = poFeature.release();
    return m_poCurFeature;
}

/************************************************************************/
/*                               Writing                                */
/************************************************************************/

ZEKErrorCode TABFile::CreateFeature(TABFeature *poFeature)
{
    QOXErrorReset();
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "CreateFeature() cannot be used in read-only access.");
        return ZEKERR_FAILURE;
    }
    const VIntBig nFID = poFeature->GetFID();
    if (nFID != -1)
    {
        if (nFID < 1 || nFID > m_nLastFeatureId)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "CreateFeature() failed: invalid feature id %" PRId64,
                     nFID);
            return ZEKERR_FAILURE;
        }
        if (m_poDATFile->GetRecordBlock(static_cast<int>(nFID)) == nullptr ||
            !m_poDATFile->CurrentRecordIsDeleted())
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "CreateFeature() failed: cannot re-write already "
                     "existing feature %" PRId64,
                     nFID);
            return ZEKERR_FAILURE;
        }
    }
    return WriteFeature(poFeature) < 0 ? ZEKERR_FAILURE : ZEKERR_NONE;
}

int TABFile::WriteFeature(TABFeature *poFeature)
{
    if (m_eAccessMode == TABReadWrite)
        m_bIndexesStale = true;
    m_bLastOpWasWrite = true;
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "WriteFeature() failed: file is not opened!");
        return -1;
    }
    int nFeatureId = 0;
    if (poFeature->GetFID() >= 0)
        nFeatureId = static_cast<int>(poFeature->GetFID());
    else if (m_nLastFeatureId < 1)
    {
        if (m_poDATFile->GetFieldCount() == 0)
        {
            QOXError(QE_Warning, QOXE_BadArgument,
                     "MapInfo tables must contain at least 1 column, adding "
                     "dummy FID column.");
            QOXErrorReset();
            m_poDATFile->AddField("FID", TABFInteger, 10, 0);
        }
        nFeatureId = 1;
    }
    else
        nFeatureId = m_nLastFeatureId + 1;
    poFeature->SetFID(nFeatureId);

    if (m_poDATFile->GetRecordBlock(nFeatureId) == nullptr ||
        poFeature->WriteRecordToDATFile(m_poDATFile, m_poINDFile,
                                        m_panIndexNo) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing attributes for feature id %d in %s",
                 nFeatureId, m_pszFname);
        return -1;
    }

    std::unique_ptr<TABMAPObjHdr> poHdr(TABMAPObjHdr::NewObj(
        poFeature->ChooseMapInfoType(m_poMAPFile), nFeatureId));
    if (poHdr == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing geometry for feature id %d in %s",
                 nFeatureId, m_pszFname);
        return -1;
    }
    if (poHdr->m_nType == TAB_GEOM_NONE &&
        poFeature->GetFeatureKind() != TABKindNone)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Invalid geometry for feature id %d in %s", nFeatureId,
                 m_pszFname);
        return -1;
    }
    if (poHdr->m_nType != TAB_GEOM_NONE)
    {
        int32_t nXMin = 0, nYMin = 0, nXMax = 0, nYMax = 0;
        poFeature->GetIntMBR(nXMin, nYMin, nXMax, nYMax);
        poHdr->SetMBR(nXMin, nYMin, nXMax, nYMax);
    }
    if (m_poMAPFile->PrepareNewObj(poHdr.get()) != 0 ||
        poFeature->WriteGeometryToMAPFile(m_poMAPFile, poHdr.get()) != 0 ||
        m_poMAPFile->CommitNewObj(poHdr.get()) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing geometry for feature id %d in %s",
                 nFeatureId, m_pszFname);
        return -1;
    }
    m_nLastFeatureId = std::max(m_nLastFeatureId, nFeatureId);
    m_nCurFeatureId = nFeatureId;
    return 0;
}

ZEKErrorCode TABFile::ISetFeature(ZEKFeature *poFeature)
{
    QOXErrorReset();
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeature() cannot be used in read-only access.");
        return ZEKERR_FAILURE;
    }
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "SetFeature() failed: file is not opened!");
        return ZEKERR_FAILURE;
    }
    const VIntBig nFID = poFeature->GetFID();
    if (nFID == -1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeature() must be used on a feature with a FID.");
        return ZEKERR_FAILURE;
    }
    if (nFID <= 0 || nFID > m_nLastFeatureId)
        return ZEKERR_NON_EXISTING_FEATURE;
    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom != nullptr &&
        (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbMultiPoint ||
         ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbGeometryCollection))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeature() failed: setting MultiPoint or "
                 "GeometryCollection not supported");
        return ZEKERR_FAILURE;
    }
    std::unique_ptr<TABFeature> poTABFeature(ToTABFeature(poFeature));
    if (poTABFeature == nullptr)
        return ZEKERR_FAILURE;
    if (m_bLastOpWasWrite)
        ResetReading();
    if (m_poDATFile->GetRecordBlock(static_cast<int>(nFID)) == nullptr)
        return ZEKERR_NON_EXISTING_FEATURE;

    if (!m_poDATFile->CurrentRecordIsDeleted())
    {
        std::unique_ptr<ZEKFeature> poOld(GetFeature(nFID));
        if (poOld != nullptr)
        {
            if (poOld->Equal(poFeature))
            {
                QOXDebug("MITAB", "Un-modified object %" PRId64, nFID);
                return ZEKERR_NONE;
            }
            const ZEKGeometry *poOldGeom = poOld->GetGeometryRef();
            const ZEKGeometry *poNewGeom = poFeature->GetGeometryRef();
            const bool bSameGeom =
                (poOldGeom == nullptr && poNewGeom == nullptr) ||
                (poOldGeom != nullptr && poNewGeom != nullptr &&
                 poOldGeom->Equals(poNewGeom));
            const char *pszOldStyle = poOld->GetStyleString();
            const char *pszNewStyle = poFeature->GetStyleString();
            const bool bSameStyle =
                (pszOldStyle == nullptr && pszNewStyle == nullptr) ||
                (pszOldStyle != nullptr && pszNewStyle != nullptr &&
                 EQUAL(pszOldStyle, pszNewStyle));
            if (bSameGeom && bSameStyle)
            {
                QOXDebug("MITAB",
                         "Rewrite only attributes for object %" PRId64,
                         nFID);
                m_bIndexesStale = true;
                if (m_poDATFile->GetRecordBlock(static_cast<int>(nFID)) ==
                        nullptr ||
                    poTABFeature->WriteRecordToDATFile(
                        m_poDATFile, m_poINDFile, m_panIndexNo) != 0)
                {
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "Failed writing attributes for feature id "
                             "%" PRId64 " in %s",
                             nFID, m_pszFname);
                    return ZEKERR_FAILURE;
                }
                return ZEKERR_NONE;
            }
        }
        if (DeleteFeature(nFID) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
    }
    poTABFeature->SetFID(nFID);
    return WriteFeature(poTABFeature.get()) < 0 ? ZEKERR_FAILURE
                                                : ZEKERR_NONE;
}

ZEKErrorCode TABFile::DeleteFeature(VIntBig nFeatureId)
{
    QOXErrorReset();
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "DeleteFeature() cannot be used in read-only access.");
        return ZEKERR_FAILURE;
    }
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "DeleteFeature() failed: file is not opened!");
        return ZEKERR_FAILURE;
    }
    if (m_bLastOpWasWrite)
        ResetReading();
    if (nFeatureId <= 0 || nFeatureId > m_nLastFeatureId ||
        m_poMAPFile->MoveToObjId(static_cast<int>(nFeatureId)) != 0 ||
        m_poDATFile->GetRecordBlock(static_cast<int>(nFeatureId)) == nullptr ||
        m_poDATFile->CurrentRecordIsDeleted())
        return ZEKERR_NON_EXISTING_FEATURE;
    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_bIndexesStale = true;
    if (m_poMAPFile->MarkAsDeleted() != 0 ||
        m_poDATFile->MarkRecordDeleted() != 0)
        return ZEKERR_FAILURE;
    return ZEKERR_NONE;
}

/************************************************************************/
/*                                Schema                                */
/************************************************************************/

int TABFile::IndexNumberOfField(int nFieldId) const
{
    if (m_panIndexNo == nullptr || m_poDefn == nullptr || nFieldId < 0 ||
        nFieldId >= m_poDefn->GetFieldCount())
        return 0;
    return m_panIndexNo[nFieldId];
}

TABNativeType TABFile::GetNativeFieldType(int nFieldId)
{
    return m_poDATFile ? m_poDATFile->GetNativeFieldType(nFieldId)
                       : TABFUnknown;
}

const char *TABFile::GetTableName()
{
    return m_poDefn ? m_poDefn->GetName() : "";
}

int TABFile::AddFieldNative(const char *pszName, TABNativeType eType,
                            int nWidth, int nPrecision, bool bIndexed,
                            bool /* bUnique */, int /* bApproxOK */)
{
    if (m_poDATFile == nullptr || m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "AddFieldNative() cannot be used only with Read access.");
        return -1;
    }
    m_bNeedTABRewrite = true;
    if (nWidth > 254)
    {
        QOXError(QE_Warning, QOXE_BadArgument,
                 "Invalid size (%d) for field '%s'.  Size must be 254 or "
                 "less.",
                 nWidth, pszName);
        nWidth = 254;
    }
    if (nWidth == 0)
        nWidth = eType == TABFDecimal ? 20 : 254;

    const std::string osName = MakeUniqueFieldName(pszName);
    ZEKFieldDefn oField(osName.c_str(), ZFTString);
    switch (eType)
    {
        case TABFChar:
            oField.SetWidth(nWidth);
            break;
        case TABFInteger:
            oField.SetType(ZFTInteger);
            if (nWidth <= 10)
                oField.SetWidth(nWidth);
            break;
        case TABFSmallInt:
            oField.SetType(ZFTInteger);
            if (nWidth <= 5)
                oField.SetWidth(nWidth);
            break;
        case TABFDecimal:
            oField.SetType(ZFTReal);
            oField.SetWidth(nWidth);
            oField.SetPrecision(nPrecision);
            break;
        case TABFFloat:
            oField.SetType(ZFTReal);
            break;
        case TABFDate:
            oField.SetType(ZFTDate);
            oField.SetWidth(10);
            m_nVersion = std::max(m_nVersion, 450);
            break;
        case TABFLogical:
            oField.SetWidth(1);
            break;
        case TABFTime:
            oField.SetType(ZFTTime);
            oField.SetWidth(8);
            m_nVersion = std::max(m_nVersion, 900);
            break;
        case TABFDateTime:
            oField.SetType(ZFTDateTime);
            oField.SetWidth(19);
            m_nVersion = std::max(m_nVersion, 900);
            break;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported type for field %s", osName.c_str());
            return -1;
    }
    m_poDefn->AddFieldDefn(&oField);
    m_oSetFields.insert(TABUpperName(osName.c_str()));
    int nStatus =
        m_poDATFile->AddField(osName.c_str(), eType, nWidth, nPrecision);
    const int nFields = m_poDefn->GetFieldCount();
    m_panIndexNo =
        static_cast<int *>(VUQRealloc(m_panIndexNo, nFields * sizeof(int)));
    m_panIndexNo[nFields - 1] = 0;
    if (nStatus == 0)
    {
        bool bIndexOK = true;
        if (bIndexed)
            bIndexOK = SetFieldIndexed(nFields - 1) == 0;
        if (m_eAccessMode == TABReadWrite && bIndexOK)
            nStatus = WriteTABFile();
        if (!bIndexOK)
            nStatus = -1;
    }
    return nStatus;
}

ZEKErrorCode TABFile::AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                     int nFlags)
{
    if (m_poDATFile == nullptr || m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "AlterFieldDefn");
        return ZEKERR_FAILURE;
    }
    if (iField < 0 || iField >= m_poDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }
    const TABNativeType eOld = m_poDATFile->GetNativeFieldType(iField);
    if (m_poDATFile->AlterFieldDefn(iField, poNewFieldDefn, nFlags) != 0)
        return ZEKERR_FAILURE;
    m_bNeedTABRewrite = true;
    ZEKFieldDefn *poField = m_poDefn->GetFieldDefn(iField);
    TABNativeType eNew = TABFUnknown;
    int nW = 0, nP = 0;
    if ((nFlags & 2) &&
        IMapInfoFile::NativeTypeForField(poNewFieldDefn, eNew, nW, nP) == 0 &&
        eNew != eOld)
    {
        poField->SetType(poNewFieldDefn->GetType());
        if (!(nFlags & 4))
            poField->SetWidth(254);
    }
    if (nFlags & 1)
    {
        m_oSetFields.erase(TABUpperName(poField->GetNameRef()));
        poField->SetName(poNewFieldDefn->GetNameRef());
        m_oSetFields.insert(TABUpperName(poField->GetNameRef()));
    }
    if ((nFlags & 4) && poField->GetType() == ZFTString)
        poField->SetWidth(m_poDATFile->GetFieldWidth(iField));
    if (m_eAccessMode == TABReadWrite)
        WriteTABFile();
    return ZEKERR_NONE;
}

ZEKErrorCode TABFile::DeleteField(int iField)
{
    if (m_poDATFile == nullptr || m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "DeleteField");
        return ZEKERR_FAILURE;
    }
    if (iField < 0 || iField >= m_poDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }
    if (m_poDATFile->DeleteField(iField) != 0)
        return ZEKERR_FAILURE;
    m_bNeedTABRewrite = true;
    m_oSetFields.erase(
        TABUpperName(m_poDefn->GetFieldDefn(iField)->GetNameRef()));
    const int nFields = m_poDefn->GetFieldCount();
    if (m_panIndexNo != nullptr)
        memmove(m_panIndexNo + iField, m_panIndexNo + iField + 1,
                (nFields - 1 - iField) * sizeof(int));
    m_poDefn->DeleteFieldDefn(iField);
    if (m_eAccessMode == TABReadWrite)
        WriteTABFile();
    return ZEKERR_NONE;
}

ZEKErrorCode TABFile::ReorderFields(int *panMap)
{
    if (m_poDATFile == nullptr || m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "ReorderFields");
        return ZEKERR_FAILURE;
    }
    const int nFields = m_poDefn->GetFieldCount();
    if (nFields == 0)
        return ZEKERR_NONE;
    const ZEKErrorCode eErr = ZEKCheckPermutation(panMap, nFields);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (m_poDATFile->ReorderFields(panMap) != 0)
        return ZEKERR_FAILURE;
    m_bNeedTABRewrite = true;
    if (m_panIndexNo != nullptr)
    {
        std::vector<int> anOld(m_panIndexNo, m_panIndexNo + nFields);
        for (int i = 0; i < nFields; i++)
            m_panIndexNo[i] = anOld[static_cast<size_t>(panMap[i])];
    }
    m_poDefn->ReorderFieldDefns(panMap);
    if (m_eAccessMode == TABReadWrite)
        WriteTABFile();
    return ZEKERR_NONE;
}

int TABFile::SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                            TABNativeType *paeNativeTypes)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeatureDefn() can be used only with Write access.");
        return -1;
    }
    if (m_poDefn != nullptr && m_poDefn != poFeatureDefn)
    {
        m_poDefn->Release();
        m_poDefn = nullptr;
    }
    if (m_poDefn == nullptr)
    {
        m_poDefn = poFeatureDefn;
        m_poDefn->Reference();
    }
    if (m_poDATFile == nullptr || m_poDATFile->GetFieldCount() > 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetFeatureDefn() can be called only once in a newly "
                 "created dataset.");
        return -1;
    }
    const int nFields = m_poDefn->GetFieldCount();
    int nStatus = 0;
    m_oSetFields.clear();
    for (int i = 0; nStatus == 0 && i < nFields; i++)
    {
        const ZEKFieldDefn *poField = m_poDefn->GetFieldDefn(i);
        TABNativeType eType = TABFChar;
        if (paeNativeTypes != nullptr)
            eType = paeNativeTypes[i];
        else
        {
            switch (poField->GetType())
            {
                case ZFTInteger:
                    eType = TABFInteger;
                    break;
                case ZFTReal:
                    eType = (poField->GetWidth() > 0 ||
                             poField->GetPrecision() > 0)
                                ? TABFDecimal
                                : TABFFloat;
                    break;
                case ZFTDate:
                    eType = TABFDate;
                    break;
                case ZFTTime:
                    eType = TABFTime;
                    break;
                case ZFTDateTime:
                    eType = TABFDateTime;
                    break;
                default:
                    eType = TABFChar;
                    break;
            }
        }
        nStatus = m_poDATFile->AddField(poField->GetNameRef(), eType,
                                        poField->GetWidth(),
                                        poField->GetPrecision());
        m_oSetFields.insert(TABUpperName(poField->GetNameRef()));
    }
    VUQFree(m_panIndexNo);
    m_panIndexNo = static_cast<int *>(
        VUQCalloc(std::max(nFields, 1), sizeof(int)));
    return nStatus;
}

int TABFile::SetFieldIndexed(int nFieldId)
{
    if (m_pszFname == nullptr || m_eAccessMode != TABWrite ||
        m_poDefn == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetFieldIndexed() must be called after opening a new "
                 "dataset, but before writing the first feature to it.");
        return -1;
    }
    if (m_poDATFile == nullptr || nFieldId < 0 ||
        nFieldId >= m_poDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Invalid field number in SetFieldIndexed().");
        return -1;
    }
    if (IndexNumberOfField(nFieldId) > 0)
        return 0;
    if (m_poINDFile == nullptr)
    {
        m_poINDFile = new TABINDFile();
        if (m_poINDFile->Open(m_pszFname, "w", true) != 0)
        {
            delete m_poINDFile;
            m_poINDFile = nullptr;
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed creating the .ind file of %s.", m_pszFname);
            return -1;
        }
    }
    const int nNewIndexNo = m_poINDFile->CreateIndex(
        GetNativeFieldType(nFieldId), m_poDATFile->GetFieldWidth(nFieldId));
    if (nNewIndexNo <= 0)
        return -1;
    m_panIndexNo[nFieldId] = nNewIndexNo;
    m_bNeedTABRewrite = true;
    return 0;
}

TABINDFile *TABFile::GetIndexFile()
{
    if (m_pszFname == nullptr)
        return nullptr;
    if (m_eAccessMode != TABRead || m_poINDFile != nullptr)
        return m_poINDFile;

    auto poINDFile = new TABINDFile();
    if (poINDFile->Open(m_pszFname, "r", true) != 0)
    {
        delete poINDFile;
        return nullptr;
    }
    m_poINDFile = poINDFile;
    for (int i = 0; m_poDefn != nullptr && i < m_poDefn->GetFieldCount(); i++)
    {
        if (IndexNumberOfField(i) > 0)
            m_poINDFile->SetKeyFieldType(IndexNumberOfField(i),
                                         GetNativeFieldType(i));
    }
    return m_poINDFile;
}

/************************************************************************/
/*                       Bounds, extent, counts                         */
/************************************************************************/

int TABFile::GetBounds(double &dXMin, double &dYMin, double &dXMax,
                       double &dYMax, bool /* bForce */)
{
    TABMAPHeaderBlock *poHeader =
        m_poMAPFile ? m_poMAPFile->GetHeaderBlock() : nullptr;
    if (poHeader == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetBounds() can be called only after dataset has been "
                 "opened.");
        return -1;
    }
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    poHeader->IntToGround(-TAB_INT_COORD_LIMIT, -TAB_INT_COORD_LIMIT, dX1,
                          dY1);
    poHeader->IntToGround(TAB_INT_COORD_LIMIT, TAB_INT_COORD_LIMIT, dX2, dY2);
    dXMin = std::min(dX1, dX2);
    dXMax = std::max(dX1, dX2);
    dYMin = std::min(dY1, dY2);
    dYMax = std::max(dY1, dY2);
    return 0;
}

int TABFile::SetBounds(double dXMin, double dYMin, double dXMax,
                       double dYMax)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetBounds() can be used only with Write access.");
        return -1;
    }
    if (m_poMAPFile == nullptr || m_nLastFeatureId >= 1)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetBounds() can be called only after dataset has been "
                 "created and before any feature is set.");
        return -1;
    }
    m_poMAPFile->SetGroundBounds(dXMin, dYMin, dXMax, dYMax);
    m_bBoundsSet = true;
    return 0;
}

ZEKErrorCode TABFile::GetExtent(ZEKEnvelope *psExtent, int /* bForce */)
{
    TABMAPHeaderBlock *poHeader =
        m_poMAPFile ? m_poMAPFile->GetHeaderBlock() : nullptr;
    if (poHeader == nullptr || m_poDefn == nullptr ||
        m_poDefn->GetGeomType() == wkbNone)
        return ZEKERR_FAILURE;
    double dX1 = 0, dY1 = 0, dX2 = 0, dY2 = 0;
    poHeader->IntToGround(poHeader->m_nXMin, poHeader->m_nYMin, dX1, dY1);
    poHeader->IntToGround(poHeader->m_nXMax, poHeader->m_nYMax, dX2, dY2);
    psExtent->MinX = std::min(dX1, dX2);
    psExtent->MaxX = std::max(dX1, dX2);
    psExtent->MinY = std::min(dY1, dY2);
    psExtent->MaxY = std::max(dY1, dY2);
    return ZEKERR_NONE;
}

VIntBig TABFile::GetFeatureCount(int bForce)
{
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr || bForce)
        return ZEKLayer::GetFeatureCount(bForce);
    return m_nLastFeatureId;
}

int TABFile::GetFeatureCountByType(int &numPoints, int &numLines,
                                   int &numRegions, int &numTexts,
                                   bool /* bForce */)
{
    TABMAPHeaderBlock *poHeader =
        m_poMAPFile ? m_poMAPFile->GetHeaderBlock() : nullptr;
    if (poHeader == nullptr)
    {
        numPoints = numLines = numRegions = numTexts = 0;
        return -1;
    }
    numPoints = poHeader->m_numPointObjects;
    numLines = poHeader->m_numLineObjects;
    numRegions = poHeader->m_numRegionObjects;
    numTexts = poHeader->m_numTextObjects;
    return 0;
}

/************************************************************************/
/*                   Georeferencing and file modes                      */
/************************************************************************/

int TABFile::GetProjInfo(TABProjInfo *poPI)
{
    TABMAPHeaderBlock *poHeader =
        m_poMAPFile ? m_poMAPFile->GetHeaderBlock() : nullptr;
    return poHeader ? poHeader->GetProjInfo(poPI) : -1;
}

int TABFile::SetProjInfo(TABProjInfo *poPI)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetProjInfo() can be used only with Write access.");
        return -1;
    }
    m_bBoundsSet = false;
    double dXMin = 0.0;
    double dYMin = 0.0;
    double dXMax = 0.0;
    double dYMax = 0.0;
    if (MITABFindDefaultBounds(poPI, &dXMin, &dYMin, &dXMax, &dYMax))
        SetBounds(dXMin, dYMin, dXMax, dYMax);
    if (m_poMAPFile == nullptr || m_nLastFeatureId > 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetProjInfo() can be called only after dataset has been "
                 "created and before any feature is set.");
        return -1;
    }
    TABMAPHeaderBlock *poHeader = m_poMAPFile->GetHeaderBlock();
    return poHeader ? poHeader->SetProjInfo(poPI) : -1;
}

int TABFile::SetMIFCoordSys(const char *pszMIFCoordSys)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetMIFCoordSys() can be used only with Write access.");
        return -1;
    }
    if (m_poMAPFile == nullptr || m_nLastFeatureId > 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetMIFCoordSys() can be called only after dataset has been "
                 "created and before any feature is set.");
        return -1;
    }
    ZEKSpatialReference *poSRS = MITABCoordSys2SpatialRef(pszMIFCoordSys);
    if (poSRS == nullptr)
        return 0;
    int nStatus = SetSpatialRef(poSRS);
    double dXMin = 0.0;
    double dYMin = 0.0;
    double dXMax = 0.0;
    double dYMax = 0.0;
    if (nStatus == 0 &&
        MITABParseCoordSysBounds(pszMIFCoordSys, dXMin, dYMin, dXMax, dYMax))
        nStatus = SetBounds(dXMin, dYMin, dXMax, dYMax);
    poSRS->Release();
    return nStatus == 0 ? 0 : -1;
}

int TABFile::SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode)
{
    if (m_eAccessMode != TABWrite || m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetQuickSpatialIndexMode() failed: file not opened for "
                 "write access.");
        return -1;
    }
    return m_poMAPFile->SetQuickSpatialIndexMode(bQuickSpatialIndexMode);
}

int TABFile::SetCharset(const char *pszCharset)
{
    if (IMapInfoFile::SetCharset(pszCharset) != 0)
        return -1;
    const char *pszEncoding = MapInfoCharsetToEncoding(GetCharset());
    if (m_poDATFile != nullptr)
        m_poDATFile->SetEncoding(pszEncoding);
    if (m_poMAPFile != nullptr)
        m_poMAPFile->SetEncoding(pszEncoding);
    return 0;
}

ZEKErrorCode TABFile::SyncToDisk()
{
    if (m_eAccessMode == TABRead)
        return ZEKERR_NONE;
    QOXSetConfigOption("VUQ_FLUSH", "TRUE");
    int nStatus = WriteTABFile();
    if (nStatus == 0 && m_poMAPFile != nullptr)
        nStatus = m_poMAPFile->SyncToDisk();
    if (nStatus == 0 && m_poDATFile != nullptr)
        nStatus = m_poDATFile->SyncToDisk();
    QOXSetConfigOption("VUQ_FLUSH", nullptr);
    return nStatus == 0 ? ZEKERR_NONE : ZEKERR_FAILURE;
}

int TABFile::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "RandomRead"))
        return TRUE;
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite") ||
        EQUAL(pszCap, "DeleteFeature"))
        return m_eAccessMode != TABRead;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr;
    if (EQUAL(pszCap, "FastSpatialFilter") || EQUAL(pszCap, "FastGetExtent"))
        return TRUE;
    if (EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "DeleteField") ||
        EQUAL(pszCap, "ReorderFields") || EQUAL(pszCap, "AlterFieldDefn"))
        return m_eAccessMode != TABRead;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return NeedsRecoding();
    return FALSE;
}
