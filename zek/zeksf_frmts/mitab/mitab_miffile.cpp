/*
 * mitab_miffile.cpp: the MIF/MID interchange layer: the header parsed into
 * a schema, features read by position with their MID records in step, an
 * on-demand pre-scan for counts and extent, and sequential writing.
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <memory>

namespace
{
/* An owned string list. */
struct MIFWordList
{
    char **papsz;
    MIFWordList(const char *pszLine, const char *pszDelims)
        : papsz(QSLTokenizeString2(pszLine ? pszLine : "", pszDelims,
                                   QSLT_HONOUR_QUOTES))
    {
    }
    ~MIFWordList()
    {
        QSLDestroy(papsz);
    }
    MIFWordList(const MIFWordList &) = delete;
    MIFWordList &operator=(const MIFWordList &) = delete;
    int Count() const
    {
        return QSLCount(papsz);
    }
    const char *operator[](int i) const
    {
        return papsz[i];
    }
};

std::string MIFUpper(const std::string &osText)
{
    std::string osUpper(osText);
    for (char &c : osUpper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return osUpper;
}

/* Whether a clause's text leaves the header's CoordSys continuation. */
bool MIFStartsWithNumberChar(const char *pszWord)
{
    return pszWord[0] != '\0' && strchr("-.0123456789", pszWord[0]) != nullptr;
}
}  // namespace

MIFFile::MIFFile()
{
    m_sExtents.MinX = 0;
    m_sExtents.MaxX = 0;
    m_sExtents.MinY = 0;
    m_sExtents.MaxY = 0;
}

MIFFile::~MIFFile()
{
    MIFFile::Close();
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

int MIFFile::Open(const char *pszFname, TABAccess eAccess,
                  bool bTestOpenNoError, const char *pszCharset)
{
    QOXErrorReset();
    if (m_poMIFFile != nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: object already contains an open file");
        return -1;
    }

    const char *pszAccess = nullptr;
    if (eAccess == TABRead)
    {
        m_eAccessMode = TABRead;
        pszAccess = "rt";
    }
    else if (eAccess == TABWrite)
    {
        m_eAccessMode = TABWrite;
        pszAccess = "wt";
        m_osDelimiter = ",";
    }
    else
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Open() failed: access mode \"%d\" not supported",
                     static_cast<int>(eAccess));
        else
            QOXErrorReset();
        return -1;
    }

    std::string osName(pszFname ? pszFname : "");
    const size_t nLen = osName.size();
    if (nLen <= 4)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Open() failed for %s: invalid filename extension",
                     osName.c_str());
        else
            QOXErrorReset();
        return -1;
    }
    const std::string osExt = osName.substr(nLen - 4);
    if (osExt == ".MID" || osExt == ".MIF")
        osName.replace(nLen - 4, 4, ".MIF");
    else if (EQUAL(osExt.c_str(), ".mid") || EQUAL(osExt.c_str(), ".mif"))
        osName.replace(nLen - 4, 4, ".mif");
    else
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Open() failed for %s: invalid filename extension",
                     osName.c_str());
        else
            QOXErrorReset();
        return -1;
    }
    m_pszFname = QOXStrdup(osName.c_str());

    m_poMIFFile = new MIFTextFile(MapInfoCharsetToEncoding(pszCharset));
    if (m_poMIFFile->Open(m_pszFname, pszAccess) != 0)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported, "Unable to open %s.",
                     m_pszFname);
        else
            QOXErrorReset();
        Close();
        return -1;
    }

    int nHeaderStatus = 0;
    if (m_eAccessMode == TABRead)
    {
        // A probe of a file that is not MIF leaves no message behind.
        if (bTestOpenNoError)
            QOXPushErrorHandler(QOXQuietErrorHandler);
        nHeaderStatus = ReadFeatureDefn();
        if (bTestOpenNoError)
            QOXPopErrorHandler();
    }
    if (nHeaderStatus != 0)
    {
        const std::string osFailed(m_pszFname);
        Close();
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Failed parsing header in %s.", osFailed.c_str());
        else
            QOXErrorReset();
        return -1;
    }

    if (m_nAttribute > 0 || m_eAccessMode == TABWrite)
    {
        std::string osMID(m_pszFname);
        const size_t nMIFLen = osMID.size();
        if (osMID.compare(nMIFLen - 4, 4, ".MIF") == 0)
            osMID.replace(nMIFLen - 4, 4, ".MID");
        else
            osMID.replace(nMIFLen - 4, 4, ".mid");

        const char *pszMIDCharset =
            m_eAccessMode == TABRead ? GetCharset() : pszCharset;
        m_poMIDFile =
            new MIFTextFile(MapInfoCharsetToEncoding(pszMIDCharset));
        if (m_poMIDFile->Open(osMID.c_str(), pszAccess) != 0)
        {
            delete m_poMIDFile;
            m_poMIDFile = nullptr;
            if (m_eAccessMode == TABWrite)
            {
                if (!bTestOpenNoError)
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Unable to open %s.", osMID.c_str());
                else
                    QOXErrorReset();
                Close();
                return -1;
            }
            QOXDebug("MITAB", "%s is not found, although %d attributes are "
                     "declared",
                     osMID.c_str(), m_nAttribute);
        }
    }

    if (m_eAccessMode == TABWrite)
    {
        m_nVersion = 300;
        MIFFile::SetCharset(pszCharset != nullptr ? pszCharset : "Neutral");
    }

    m_poMIFFile->SetTransform(m_dfXMultiplier, m_dfYMultiplier,
                              m_dfXDisplacement, m_dfYDisplacement);
    m_poMIFFile->SetDelimiter(m_osDelimiter.c_str());
    if (m_poMIDFile != nullptr)
    {
        m_poMIDFile->SetTransform(m_dfXMultiplier, m_dfYMultiplier,
                                  m_dfXDisplacement, m_dfYDisplacement);
        m_poMIDFile->SetDelimiter(m_osDelimiter.c_str());
    }

    if (m_poDefn == nullptr)
    {
        char *pszBase = TABFileBaseName(m_pszFname);
        m_poDefn = new ZEKFeatureDefn(pszBase);
        VUQFree(pszBase);
        m_poDefn->Reference();
    }
    SetDescription(m_poDefn->GetName());
    return 0;
}

/************************************************************************/
/*                           Header parsing                             */
/************************************************************************/

int MIFFile::ReadFeatureDefn()
{
    if (m_poDefn == nullptr)
    {
        char *pszBase = TABFileBaseName(m_pszFname);
        m_poDefn = new ZEKFeatureDefn(pszBase);
        VUQFree(pszBase);
        m_poDefn->Reference();
    }

    bool bAllColumnsRead = false;
    int nColumnsLeft = 0;
    bool bCoordSysCont = false;
    bool bHaveUnique = false;
    bool bHaveIndex = false;
    bool bHaveCoordSys = false;
    std::string osCoordSys;
    int nLineCount = 0;

    const char *pszLine = nullptr;
    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
    {
        nLineCount++;
        if (nLineCount == 100000)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many lines in MIF header");
            return -1;
        }
        if (bAllColumnsRead && STARTS_WITH_CI(pszLine, "DATA"))
            break;

        const std::string osLine(pszLine);
        const char *pszL = osLine.c_str();

        if (nColumnsLeft > 0)
        {
            if (AddFields(pszL) == 0)
            {
                nColumnsLeft--;
                if (nColumnsLeft == 0)
                    bAllColumnsRead = true;
            }
            else
            {
                nColumnsLeft = 0;
            }
            continue;
        }

        if (STARTS_WITH_CI(pszL, "VERSION"))
        {
            const MIFWordList oTok(pszL, " ()\t");
            if (oTok.Count() == 2)
                m_nVersion = atoi(oTok[1]);
            bCoordSysCont = false;
        }
        else if (STARTS_WITH_CI(pszL, "CHARSET"))
        {
            const MIFWordList oTok(pszL, " ()\t");
            if (oTok.Count() == 2)
                SetCharset(oTok[1]);
            bCoordSysCont = false;
        }
        else if (STARTS_WITH_CI(pszL, "DELIMITER"))
        {
            const MIFWordList oTok(pszL, " ()\t");
            if (oTok.Count() == 2)
                m_osDelimiter = oTok[1];
            bCoordSysCont = false;
        }
        else if (!bHaveUnique && STARTS_WITH_CI(pszL, "UNIQUE"))
        {
            m_osUnique = pszL + 6;
            bHaveUnique = true;
            bCoordSysCont = false;
        }
        else if (!bHaveIndex && STARTS_WITH_CI(pszL, "INDEX"))
        {
            m_osIndex = pszL + 5;
            bHaveIndex = true;
            bCoordSysCont = false;
        }
        else if (!bHaveCoordSys && STARTS_WITH_CI(pszL, "COORDSYS") &&
                 strlen(pszL) >= 9)
        {
            osCoordSys = pszL + 9;
            bHaveCoordSys = true;
            bCoordSysCont = true;
        }
        else if (STARTS_WITH_CI(pszL, "TRANSFORM"))
        {
            const MIFWordList oTok(pszL, " ,\t");
            if (oTok.Count() == 5)
            {
                m_dfXMultiplier = QOXAtof(oTok[1]);
                m_dfYMultiplier = QOXAtof(oTok[2]);
                m_dfXDisplacement = QOXAtof(oTok[3]);
                m_dfYDisplacement = QOXAtof(oTok[4]);
                if (m_dfXMultiplier == 0.0)
                    m_dfXMultiplier = 1.0;
                if (m_dfYMultiplier == 0.0)
                    m_dfYMultiplier = 1.0;
            }
            bCoordSysCont = false;
        }
        else if (STARTS_WITH_CI(pszL, "COLUMNS"))
        {
            const MIFWordList oTok(pszL, " ()\t");
            m_nAttribute = oTok.Count() == 2 ? atoi(oTok[1]) : 0;
            if (m_nAttribute == 0)
                bAllColumnsRead = true;
            else if (m_nAttribute > 0)
                nColumnsLeft = m_nAttribute;
            bCoordSysCont = false;
        }
        else if (bCoordSysCont)
        {
            if (osCoordSys.size() > 10000)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "COORDSYS value too long");
                return -1;
            }
            osCoordSys += ' ';
            osCoordSys += pszL;
        }
    }

    if (bHaveCoordSys)
    {
        m_osCoordSys = osCoordSys;
        ExtractBounds();
    }

    if (!bAllColumnsRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "COLUMNS keyword not found or invalid number of columns "
                 "read in %s.  File may be corrupt.",
                 m_pszFname);
        return -1;
    }

    const char *pszCurrent = m_poMIFFile->GetCurrentLine();
    if (pszCurrent == nullptr || !STARTS_WITH_CI(pszCurrent, "DATA"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "DATA keyword not found in %s.  File may be corrupt.",
                 m_pszFname);
        return -1;
    }

    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
    {
        if (MIFTextFile::IsFeatureStartLine(pszLine))
            break;
    }

    const int nFields = m_poDefn->GetFieldCount();
    {
        const MIFWordList oTok(m_osIndex.c_str(), " ,\t");
        for (int i = 0; i < oTok.Count(); i++)
        {
            const int nField = atoi(oTok[i]);
            if (nField > 0 && nField <= nFields)
                m_abFieldIndexed[nField - 1] = TRUE;
        }
    }
    {
        const MIFWordList oTok(m_osUnique.c_str(), " ,\t");
        for (int i = 0; i < oTok.Count(); i++)
        {
            const int nField = atoi(oTok[i]);
            if (nField > 0 && nField <= nFields)
                m_abFieldUnique[nField - 1] = TRUE;
        }
    }
    return 0;
}

void MIFFile::ExtractBounds()
{
    const MIFWordList oTok(m_osCoordSys.c_str(), " ,()\t");
    for (int i = 0; i < oTok.Count(); i++)
    {
        if (EQUAL(oTok[i], "Bounds") && oTok.Count() - i - 1 >= 4)
        {
            m_dXMin = QOXAtof(oTok[i + 1]);
            m_dYMin = QOXAtof(oTok[i + 2]);
            m_dXMax = QOXAtof(oTok[i + 3]);
            m_dYMax = QOXAtof(oTok[i + 4]);
            m_bBoundsSet = true;
            break;
        }
    }
}

int MIFFile::AddFields(const char *pszLine)
{
    const MIFWordList oTok(pszLine, " (,)\t");
    const int nCount = oTok.Count();
    int nStatus = -1;
    if (nCount >= 2)
    {
        std::string osName(oTok[0]);
        const char *pszEncoding = GetEncoding();
        if (pszEncoding[0] != '\0')
        {
            char *pszUtf8 =
                QOXRecode(osName.c_str(), pszEncoding, QOX_ENC_UTF8);
            if (pszUtf8 != nullptr)
                osName = pszUtf8;
            VUQFree(pszUtf8);
        }
        const char *pszType = oTok[1];
        if (EQUAL(pszType, "char") && nCount >= 3)
            nStatus = AddFieldNative(osName.c_str(), TABFChar, atoi(oTok[2]));
        else if (EQUAL(pszType, "integer"))
            nStatus = AddFieldNative(osName.c_str(), TABFInteger,
                                     nCount > 2 ? atoi(oTok[2]) : 0);
        else if (EQUAL(pszType, "smallint"))
            nStatus = AddFieldNative(osName.c_str(), TABFSmallInt,
                                     nCount > 2 ? atoi(oTok[2]) : 0);
        else if (EQUAL(pszType, "decimal") && nCount >= 4)
            nStatus = AddFieldNative(osName.c_str(), TABFDecimal,
                                     atoi(oTok[2]), atoi(oTok[3]));
        else if (EQUAL(pszType, "float"))
            nStatus = AddFieldNative(osName.c_str(), TABFFloat);
        else if (EQUAL(pszType, "date"))
            nStatus = AddFieldNative(osName.c_str(), TABFDate);
        else if (EQUAL(pszType, "time"))
            nStatus = AddFieldNative(osName.c_str(), TABFTime);
        else if (EQUAL(pszType, "datetime"))
            nStatus = AddFieldNative(osName.c_str(), TABFDateTime);
        else if (EQUAL(pszType, "logical"))
            nStatus = AddFieldNative(osName.c_str(), TABFLogical);
    }
    if (nStatus != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to parse field definition in file %s",
                 m_pszFname ? m_pszFname : "");
        return -1;
    }
    return 0;
}

/************************************************************************/
/*                               Close()                                */
/************************************************************************/

int MIFFile::Close()
{
    if (m_poDefn != nullptr && !m_bHeaderWrote && m_eAccessMode == TABWrite &&
        m_poMIFFile != nullptr)
        WriteMIFHeader();

    if (m_poMIDFile != nullptr)
    {
        m_poMIDFile->Close();
        delete m_poMIDFile;
        m_poMIDFile = nullptr;
    }
    if (m_poMIFFile != nullptr)
    {
        m_poMIFFile->Close();
        delete m_poMIFFile;
        m_poMIFFile = nullptr;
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
    m_bSpatialRefBuilt = false;

    m_osCoordSys.clear();
    m_osIndex.clear();
    m_osUnique.clear();
    m_aeNativeType.clear();
    m_abFieldIndexed.clear();
    m_abFieldUnique.clear();
    m_oSetFields.clear();
    VUQFree(m_pszFname);
    m_pszFname = nullptr;

    m_nVersion = 0;
    m_nCurFeatureId = 0;
    m_nPreloadedId = 0;
    m_nFeatureCount = 0;
    m_bBoundsSet = false;
    m_bExtentsSet = false;
    m_bPreParsed = false;
    m_bHeaderWrote = false;
    m_nWriteFeatureId = 0;
    m_nAttribute = 0;
    return 0;
}

/************************************************************************/
/*                     Positioning and the pre-scan                     */
/************************************************************************/

void MIFFile::ResetPosition()
{
    m_poMIFFile->Rewind();
    const char *pszLine = nullptr;
    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr &&
           !STARTS_WITH_CI(pszLine, "DATA"))
    {
    }
    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
    {
        if (MIFTextFile::IsFeatureStartLine(pszLine))
            break;
    }
    if (m_poMIDFile != nullptr)
        m_poMIDFile->Rewind();

    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_nPreloadedId = 1;
    m_nCurFeatureId = 0;
}

void MIFFile::ResetReading()
{
    if (m_eAccessMode != TABRead || m_poMIFFile == nullptr)
        return;
    ResetPosition();
}

void MIFFile::UpdateExtents(double dfX, double dfY)
{
    if (!m_bExtentsSet)
    {
        m_bExtentsSet = true;
        m_sExtents.MinX = m_sExtents.MaxX = dfX;
        m_sExtents.MinY = m_sExtents.MaxY = dfY;
        return;
    }
    m_sExtents.MinX = std::min(m_sExtents.MinX, dfX);
    m_sExtents.MaxX = std::max(m_sExtents.MaxX, dfX);
    m_sExtents.MinY = std::min(m_sExtents.MinY, dfY);
    m_sExtents.MaxY = std::max(m_sExtents.MaxY, dfY);
}

void MIFFile::PreParseFile()
{
    if (m_bPreParsed || m_poMIFFile == nullptr || m_eAccessMode != TABRead)
        return;

    m_poMIFFile->Rewind();
    const char *pszLine = nullptr;
    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
    {
        if (STARTS_WITH_CI(pszLine, "DATA"))
            break;
    }

    m_nPoints = m_nLines = m_nRegions = m_nTexts = 0;
    m_nFeatureCount = 0;
    bool bPLine = false;
    bool bText = false;
    const auto Grow = [this](const char *pszX, const char *pszY)
    {
        UpdateExtents(m_poMIFFile->TransformX(QOXAtof(pszX)),
                      m_poMIFFile->TransformY(QOXAtof(pszY)));
    };

    while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
    {
        if (MIFTextFile::IsFeatureStartLine(pszLine))
        {
            m_nFeatureCount++;
            bPLine = false;
            bText = false;
        }
        const MIFWordList oTok(pszLine, " \t");
        const int nCount = oTok.Count();
        if (STARTS_WITH_CI(pszLine, "POINT"))
        {
            m_nPoints++;
            if (nCount == 3)
                Grow(oTok[1], oTok[2]);
        }
        else if (STARTS_WITH_CI(pszLine, "LINE") ||
                 STARTS_WITH_CI(pszLine, "RECT") ||
                 STARTS_WITH_CI(pszLine, "ROUNDRECT") ||
                 STARTS_WITH_CI(pszLine, "ARC") ||
                 STARTS_WITH_CI(pszLine, "ELLIPSE"))
        {
            if (nCount == 5)
            {
                m_nLines++;
                Grow(oTok[1], oTok[2]);
                Grow(oTok[3], oTok[4]);
            }
        }
        else if (STARTS_WITH_CI(pszLine, "REGION"))
        {
            m_nRegions++;
            bPLine = true;
        }
        else if (STARTS_WITH_CI(pszLine, "PLINE"))
        {
            m_nLines++;
            bPLine = true;
        }
        else if (STARTS_WITH_CI(pszLine, "TEXT"))
        {
            m_nTexts++;
            bText = true;
        }
        else if (bPLine)
        {
            if (nCount == 2 && MIFStartsWithNumberChar(oTok[0]))
                Grow(oTok[0], oTok[1]);
        }
        else if (bText)
        {
            if (nCount == 4 && MIFStartsWithNumberChar(oTok[0]))
            {
                Grow(oTok[0], oTok[1]);
                Grow(oTok[2], oTok[3]);
            }
        }
    }

    ResetPosition();
    m_bPreParsed = true;
}

int MIFFile::GotoFeature(int nFeatureId)
{
    if (nFeatureId < 1)
        return -1;
    if (nFeatureId == m_nPreloadedId)
        return 0;
    // After the last object nothing is preloaded (0): the reader stands at
    // the end of the file and only a rewind can reach any object again.
    if (nFeatureId < m_nPreloadedId || m_nCurFeatureId == 0 ||
        m_nPreloadedId == 0)
        ResetPosition();

    while (m_nPreloadedId < nFeatureId)
    {
        const char *pszLine = nullptr;
        while ((pszLine = m_poMIFFile->ReadLine()) != nullptr)
        {
            if (MIFTextFile::IsFeatureStartLine(pszLine))
                break;
        }
        if (pszLine == nullptr)
            return -1;
        m_nPreloadedId++;
        if (m_poMIDFile != nullptr)
            QSLDestroy(m_poMIDFile->ReadRecordTokens());
    }
    return 0;
}

/************************************************************************/
/*                               Reading                                */
/************************************************************************/

VIntBig MIFFile::GetNextFeatureId(VIntBig nPrevId)
{
    if (m_eAccessMode != TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GetNextFeatureId() can be used only with Read access.");
        return -1;
    }
    if (m_poMIFFile == nullptr || m_poMIFFile->GetCurrentLine() == nullptr)
        return -1;
    return nPrevId > 0 ? nPrevId + 1 : 1;
}

TABFeature *MIFFile::GetFeatureRef(VIntBig nFeatureId)
{
    if (m_eAccessMode != TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GetFeatureRef() can be used only with Read access.");
        return nullptr;
    }
    if (m_poMIFFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetFeatureRef() failed: file is not opened!");
        return nullptr;
    }
    if (nFeatureId <= 0 || nFeatureId > INT_MAX ||
        GotoFeature(static_cast<int>(nFeatureId)) != 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetFeatureRef() failed: invalid feature id %" PRId64,
                 static_cast<int64_t>(nFeatureId));
        return nullptr;
    }

    const char *pszCurrent = m_poMIFFile->GetCurrentLine();
    if (pszCurrent == nullptr)
        return nullptr;
    const std::string osLine(pszCurrent);
    const char *pszLine = osLine.c_str();

    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_nCurFeatureId = m_nPreloadedId;

    std::unique_ptr<TABFeature> poFeature;
    if (STARTS_WITH_CI(pszLine, "NONE"))
        poFeature = std::make_unique<TABFeature>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "POINT"))
    {
        const MIFWordList oTok(pszLine, " \t");
        if (oTok.Count() != 3)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "GetFeatureRef() failed: invalid point line: '%s'",
                     pszLine);
            return nullptr;
        }
        m_poMIFFile->KeepLine(pszLine);
        const char *pszNext = m_poMIFFile->ReadLine();
        const MIFWordList oSym(pszNext, " ,()\t");
        if (oSym.Count() > 0 && STARTS_WITH_CI(oSym[0], "SYMBOL"))
        {
            if (oSym.Count() == 4)
                poFeature = std::make_unique<TABPoint>(m_poDefn);
            else if (oSym.Count() == 5)
                poFeature = std::make_unique<TABCustomPoint>(m_poDefn);
            else if (oSym.Count() == 7)
                poFeature = std::make_unique<TABFontPoint>(m_poDefn);
            else
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "GetFeatureRef() failed: invalid symbol line: '%s'",
                         pszNext);
                m_nPreloadedId = 0;
                return nullptr;
            }
        }
        else
        {
            poFeature = std::make_unique<TABPoint>(m_poDefn);
        }
    }
    else if (STARTS_WITH_CI(pszLine, "LINE") ||
             STARTS_WITH_CI(pszLine, "PLINE"))
        poFeature = std::make_unique<TABPolyline>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "REGION"))
        poFeature = std::make_unique<TABRegion>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "ARC"))
        poFeature = std::make_unique<TABArc>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "TEXT"))
        poFeature = std::make_unique<TABText>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "RECT") ||
             STARTS_WITH_CI(pszLine, "ROUNDRECT"))
        poFeature = std::make_unique<TABRectangle>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "ELLIPSE"))
        poFeature = std::make_unique<TABEllipse>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "MULTIPOINT"))
        poFeature = std::make_unique<TABMultiPoint>(m_poDefn);
    else if (STARTS_WITH_CI(pszLine, "COLLECTION"))
        poFeature = std::make_unique<TABCollection>(m_poDefn);
    else
    {
        if (pszLine[0] != '\0')
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Error during reading, unknown type %s.", pszLine);
        return nullptr;
    }

    // After a failed object the readers stand wherever it stopped: the
    // next read rewinds rather than trusting the preloaded position.
    if (m_poMIDFile != nullptr && poFeature->ReadRecordFromMIDFile(
                                      m_poMIDFile) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Error during reading Record.");
        m_nPreloadedId = 0;
        return nullptr;
    }
    if (poFeature->ReadGeometryFromMIFFile(m_poMIFFile) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Error during reading Geometry.");
        m_nPreloadedId = 0;
        return nullptr;
    }

    if (poFeature->GetFeatureKind() == TABKindText &&
        static_cast<TABText *>(poFeature.get())->GetTextString()[0] == '\0')
    {
        auto poPlain = std::make_unique<TABFeature>(m_poDefn);
        poPlain->SetFrom(poFeature.get());
        poPlain->SetGeometryDirectly(nullptr);
        poFeature = std::move(poPlain);
    }

    if (m_poMIFFile->GetCurrentLine() != nullptr)
        m_nPreloadedId++;
    else
        m_nPreloadedId = 0;

    poFeature->SetFID(m_nCurFeatureId);
    m_poCurFeature = poFeature.release();
    return m_poCurFeature;
}

/************************************************************************/
/*                         Schema and accessors                         */
/************************************************************************/

const char *MIFFile::GetTableName()
{
    return m_poDefn ? m_poDefn->GetName() : "";
}

TABNativeType MIFFile::GetNativeFieldType(int nFieldId)
{
    if (m_poDefn == nullptr || nFieldId < 0 ||
        nFieldId >= static_cast<int>(m_aeNativeType.size()))
        return TABFUnknown;
    return m_aeNativeType[nFieldId];
}

bool MIFFile::IsFieldIndexed(int nFieldId)
{
    if (m_poDefn == nullptr || nFieldId < 0 ||
        nFieldId >= static_cast<int>(m_abFieldIndexed.size()))
        return false;
    return m_abFieldIndexed[nFieldId] != 0;
}

bool MIFFile::IsFieldUnique(int nFieldId)
{
    if (m_poDefn == nullptr || nFieldId < 0 ||
        nFieldId >= static_cast<int>(m_abFieldUnique.size()))
        return false;
    return m_abFieldUnique[nFieldId] != 0;
}

int MIFFile::SetFieldIndexed(int nFieldId)
{
    if (m_poDefn == nullptr || nFieldId < 0 ||
        nFieldId >= static_cast<int>(m_abFieldIndexed.size()))
        return -1;
    m_abFieldIndexed[nFieldId] = TRUE;
    return 0;
}

int MIFFile::AddFieldNative(const char *pszName, TABNativeType eType,
                            int nWidth, int nPrecision, bool bIndexed,
                            bool bUnique, int /* bApproxOK */)
{
    if (m_eAccessMode == TABWrite && m_bHeaderWrote)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "AddFieldNative() must be called after opening a new "
                 "dataset, but before writing the first feature to it.");
        return -1;
    }
    if (nWidth > 254)
    {
        QOXError(QE_Warning, QOXE_BadArgument,
                 "Invalid size (%d) for field '%s'.  Size must be 254 or "
                 "less.",
                 nWidth, pszName);
        nWidth = 254;
    }
    if (nWidth < 0)
        nWidth = 0;
    if (eType == TABFDecimal && nWidth == 0)
        nWidth = 20;
    else if (eType == TABFChar && nWidth == 0)
        nWidth = 254;

    if (m_poDefn == nullptr)
    {
        char *pszBase = TABFileBaseName(m_pszFname);
        m_poDefn = new ZEKFeatureDefn(pszBase);
        VUQFree(pszBase);
        m_poDefn->Reference();
    }

    const std::string osName = MakeUniqueFieldName(pszName);
    ZEKFieldDefn oField(osName.c_str(), ZFTString);
    switch (eType)
    {
        case TABFChar:
            oField.SetWidth(nWidth);
            break;
        case TABFInteger:
        case TABFSmallInt:
            oField.SetType(ZFTInteger);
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
            oField.SetWidth(9);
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
    m_oSetFields.insert(MIFUpper(osName));
    m_aeNativeType.push_back(eType);
    m_abFieldIndexed.push_back(bIndexed ? TRUE : FALSE);
    m_abFieldUnique.push_back(bUnique ? TRUE : FALSE);
    return 0;
}

int MIFFile::SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                            TABNativeType *paeNativeTypes)
{
    if (m_eAccessMode == TABWrite && m_bHeaderWrote)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetFeatureDefn() must be called after opening a new "
                 "dataset, but before writing the first feature to it.");
        return -1;
    }
    if (m_poDefn != nullptr && m_poDefn != poFeatureDefn)
    {
        m_poDefn->Release();
        m_poDefn = nullptr;
        m_aeNativeType.clear();
        m_abFieldIndexed.clear();
        m_abFieldUnique.clear();
        m_oSetFields.clear();
    }
    if (poFeatureDefn == nullptr)
        return 0;

    int nStatus = 0;
    // The fields are copied: poFeatureDefn may be the caller's own.
    std::unique_ptr<ZEKFeatureDefn> poSource(poFeatureDefn->Clone());
    for (int i = 0; i < poSource->GetFieldCount(); i++)
    {
        const ZEKFieldDefn *poField = poSource->GetFieldDefn(i);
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
                    eType = TABFFloat;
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
        nStatus = AddFieldNative(poField->GetNameRef(), eType,
                                 poField->GetWidth(), poField->GetPrecision());
    }
    return nStatus;
}

int MIFFile::SetCharset(const char *pszCharset)
{
    if (IMapInfoFile::SetCharset(pszCharset) != 0)
        return -1;
    const char *pszEncoding = MapInfoCharsetToEncoding(pszCharset);
    if (m_poMIDFile != nullptr)
        m_poMIDFile->SetEncoding(pszEncoding);
    if (m_poMIFFile != nullptr)
        m_poMIFFile->SetEncoding(pszEncoding);
    return 0;
}

int MIFFile::SetBounds(double dXMin, double dYMin, double dXMax, double dYMax)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetBounds() can be used only with Write access.");
        return -1;
    }
    m_dXMin = dXMin;
    m_dYMin = dYMin;
    m_dXMax = dXMax;
    m_dYMax = dYMax;
    m_bBoundsSet = true;
    return 0;
}

int MIFFile::GetBounds(double &dXMin, double &dYMin, double &dXMax,
                       double &dYMax, bool bForce)
{
    if (!m_bBoundsSet)
    {
        if (!bForce)
            return -1;
        PreParseFile();
        if (!m_bBoundsSet)
            return -1;
    }
    dXMin = m_dXMin;
    dYMin = m_dYMin;
    dXMax = m_dXMax;
    dYMax = m_dYMax;
    return 0;
}

int MIFFile::GetFeatureCountByType(int &numPoints, int &numLines,
                                   int &numRegions, int &numTexts,
                                   bool bForce)
{
    if (m_bPreParsed || bForce)
    {
        PreParseFile();
        numPoints = m_nPoints;
        numLines = m_nLines;
        numRegions = m_nRegions;
        numTexts = m_nTexts;
        return 0;
    }
    numPoints = numLines = numRegions = numTexts = 0;
    return -1;
}

VIntBig MIFFile::GetFeatureCount(int bForce)
{
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);
    if (bForce == TRUE)
        PreParseFile();
    return m_bPreParsed ? m_nFeatureCount : -1;
}

ZEKErrorCode MIFFile::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (bForce == TRUE)
        PreParseFile();
    if (!m_bPreParsed || !m_bExtentsSet)
        return ZEKERR_FAILURE;
    *psExtent = m_sExtents;
    return ZEKERR_NONE;
}

int MIFFile::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "RandomRead") || EQUAL(pszCap, "SequentialWrite") ||
        EQUAL(pszCap, "CreateField"))
        return TRUE;
    if (EQUAL(pszCap, "FastFeatureCount") || EQUAL(pszCap, "FastGetExtent"))
        return m_bPreParsed;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return NeedsRecoding();
    return FALSE;
}

/************************************************************************/
/*                        Coordinate system                             */
/************************************************************************/

ZEKSpatialReference *MIFFile::GetSpatialRef()
{
    if (!m_bSpatialRefBuilt)
    {
        m_bSpatialRefBuilt = true;
        if (!m_osCoordSys.empty())
            m_poSpatialRef = MITABCoordSys2SpatialRef(
                ("CoordSys " + m_osCoordSys).c_str());
    }
    return m_poSpatialRef;
}

int MIFFile::SetMIFCoordSys(const char *pszMIFCoordSys)
{
    if (pszMIFCoordSys == nullptr)
        return m_osCoordSys.empty() ? 0 : 1;
    std::string osText(pszMIFCoordSys);
    if (STARTS_WITH_CI(osText.c_str(), "COORDSYS"))
        osText = osText.size() > 9 ? osText.substr(9) : std::string();

    const MIFWordList oTok(osText.c_str(), " ,()\t");
    for (int i = 0; i < oTok.Count(); i++)
    {
        if (EQUAL(oTok[i], "Bounds") && oTok.Count() - i - 1 >= 4)
        {
            m_dXMin = QOXAtof(oTok[i + 1]);
            m_dYMin = QOXAtof(oTok[i + 2]);
            m_dXMax = QOXAtof(oTok[i + 3]);
            m_dYMax = QOXAtof(oTok[i + 4]);
            m_bBoundsSet = true;
            size_t nPos = osText.find(" Bounds");
            if (nPos == std::string::npos)
                nPos = osText.find("Bounds");
            if (nPos != std::string::npos)
                osText.resize(nPos);
            break;
        }
    }
    m_osCoordSys = osText;
    return m_osCoordSys.empty() ? 0 : 1;
}

int MIFFile::SetSpatialRef(ZEKSpatialReference *poSpatialRef)
{
    m_osCoordSys.clear();
    if (m_poSpatialRef != nullptr)
    {
        m_poSpatialRef->Release();
        m_poSpatialRef = nullptr;
    }
    m_bSpatialRefBuilt = false;
    char *pszCoordSys = MITABSpatialRef2CoordSys(poSpatialRef);
    if (pszCoordSys != nullptr)
    {
        SetMIFCoordSys(pszCoordSys);
        VUQFree(pszCoordSys);
    }
    return m_osCoordSys.empty() ? 0 : 1;
}

/************************************************************************/
/*                               Writing                                */
/************************************************************************/

int MIFFile::WriteMIFHeader()
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "WriteMIFHeader() can be used only with Write access.");
        return -1;
    }
    if (m_poDefn == nullptr || m_poDefn->GetFieldCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "File %s must contain at least 1 attribute field.",
                 m_pszFname);
        return -1;
    }

    m_bHeaderWrote = true;
    m_poMIFFile->Printf("Version %d\n", m_nVersion);
    m_poMIFFile->Printf("Charset \"%s\"\n",
                        GetCharset() ? GetCharset() : "Neutral");
    if (m_osDelimiter != "\t")
        m_poMIFFile->Printf("Delimiter \"%s\"\n", m_osDelimiter.c_str());

    const int nFields = m_poDefn->GetFieldCount();
    bool bFound = false;
    for (int i = 0; i < nFields; i++)
    {
        if (m_abFieldUnique[i])
        {
            m_poMIFFile->Printf(bFound ? ",%d" : "Unique %d", i + 1);
            bFound = true;
        }
    }
    if (bFound)
        m_poMIFFile->Printf("\n");

    bFound = false;
    for (int i = 0; i < nFields; i++)
    {
        if (m_abFieldIndexed[i])
        {
            m_poMIFFile->Printf(bFound ? ",%d" : "Index  %d", i + 1);
            bFound = true;
        }
    }
    if (bFound)
        m_poMIFFile->Printf("\n");

    if (!m_osCoordSys.empty())
    {
        if (m_bBoundsSet)
            m_poMIFFile->Printf(
                "CoordSys %s Bounds (%.15g, %.15g) (%.15g, %.15g)\n",
                m_osCoordSys.c_str(), m_dXMin, m_dYMin, m_dXMax, m_dYMax);
        else
            m_poMIFFile->Printf("CoordSys %s\n", m_osCoordSys.c_str());
    }

    m_poMIFFile->Printf("Columns %d\n", nFields);
    const char *pszEncoding = GetEncoding();
    for (int i = 0; i < nFields; i++)
    {
        const ZEKFieldDefn *poField = m_poDefn->GetFieldDefn(i);
        std::string osName(poField->GetNameRef());
        if (pszEncoding[0] != '\0')
        {
            char *pszRecoded =
                QOXRecode(osName.c_str(), QOX_ENC_UTF8, pszEncoding);
            if (pszRecoded != nullptr)
                osName = pszRecoded;
            VUQFree(pszRecoded);
        }
        char *pszValid = TABMakeValidFieldName(osName.c_str());
        if (pszValid != nullptr)
        {
            osName = pszValid;
            VUQFree(pszValid);
        }
        const char *pszName = osName.c_str();
        switch (m_aeNativeType[i])
        {
            case TABFChar:
                m_poMIFFile->Printf("  %s Char(%d)\n", pszName,
                                    poField->GetWidth());
                break;
            case TABFInteger:
                m_poMIFFile->Printf("  %s Integer\n", pszName);
                break;
            case TABFSmallInt:
                m_poMIFFile->Printf("  %s SmallInt\n", pszName);
                break;
            case TABFDecimal:
                m_poMIFFile->Printf("  %s Decimal(%d,%d)\n", pszName,
                                    poField->GetWidth(),
                                    poField->GetPrecision());
                break;
            case TABFFloat:
                m_poMIFFile->Printf("  %s Float\n", pszName);
                break;
            case TABFDate:
                m_poMIFFile->Printf("  %s Date\n", pszName);
                break;
            case TABFTime:
                m_poMIFFile->Printf("  %s Time\n", pszName);
                break;
            case TABFDateTime:
                m_poMIFFile->Printf("  %s DateTime\n", pszName);
                break;
            case TABFLogical:
                m_poMIFFile->Printf("  %s Logical\n", pszName);
                break;
            default:
                m_poMIFFile->Printf("  %s Char(%d)\n", pszName,
                                    poField->GetWidth());
                break;
        }
    }
    m_poMIFFile->Printf("Data\n\n");
    return 0;
}

ZEKErrorCode MIFFile::CreateFeature(TABFeature *poFeature)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "CreateFeature() can be used only with Write access.");
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    if (m_poMIDFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "CreateFeature() failed: file is not opened!");
        return ZEKERR_FAILURE;
    }

    int nFeatureId = 0;
    if (!m_bHeaderWrote)
    {
        if (m_poDefn == nullptr)
            SetFeatureDefn(poFeature->GetDefnRef(), nullptr);
        if (WriteMIFHeader() != 0)
            return ZEKERR_FAILURE;
        nFeatureId = 1;
    }
    else
    {
        nFeatureId = ++m_nWriteFeatureId;
    }
    m_nWriteFeatureId = nFeatureId;

    if (poFeature->WriteGeometryToMIFFile(m_poMIFFile) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing geometry for feature id %d in %s",
                 nFeatureId, m_pszFname);
        return ZEKERR_FAILURE;
    }
    if (poFeature->WriteRecordToMIDFile(m_poMIDFile) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing attributes for feature id %d in %s",
                 nFeatureId, m_pszFname);
        return ZEKERR_FAILURE;
    }
    poFeature->SetFID(nFeatureId);
    return ZEKERR_NONE;
}
