/*
 * zekfeaturestyle.cpp: the style table, the style manager and their flat
 * interface (ZEK_STBL_, ZEK_SM_).
 */

#include "zek_featurestyle.h"
#include "zek_feature.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <new>
#include <string>

/* ------------------------------------------------------------------------ */
/*      ZEKStyleTable                                                       */
/* ------------------------------------------------------------------------ */

ZEKStyleTable::ZEKStyleTable() = default;

ZEKStyleTable::~ZEKStyleTable()
{
    Clear();
}

void ZEKStyleTable::Clear()
{
    QSLDestroy(m_papszStyleTable);
    m_papszStyleTable = nullptr;
}

int ZEKStyleTable::IsExist(const char *pszName)
{
    if (pszName == nullptr || m_papszStyleTable == nullptr)
        return -1;
    // An entry is named by the text before its first colon; a name found
    // elsewhere in an entry (another name ending the same way, a parameter
    // of the style) is not that entry.
    const size_t nNameLen = strlen(pszName);
    for (int i = 0; m_papszStyleTable[i] != nullptr; ++i)
    {
        const char *pszEntry = m_papszStyleTable[i];
        const char *pszColon = strchr(pszEntry, ':');
        if (pszColon != nullptr &&
            static_cast<size_t>(pszColon - pszEntry) == nNameLen &&
            strncmp(pszEntry, pszName, nNameLen) == 0)
            return i;
    }
    return -1;
}

const char *ZEKStyleTable::Find(const char *pszName)
{
    const int nPos = IsExist(pszName);
    if (nPos < 0)
        return nullptr;
    const char *pszColon = strchr(m_papszStyleTable[nPos], ':');
    return pszColon != nullptr ? pszColon + 1 : nullptr;
}

int ZEKStyleTable::AddStyle(const char *pszName, const char *pszStyleString)
{
    if (pszName == nullptr || pszStyleString == nullptr)
        return FALSE;
    if (IsExist(pszName) != -1)
        return FALSE;
    std::string osEntry(pszName);
    osEntry += ':';
    osEntry += pszStyleString;
    m_papszStyleTable = QSLAddString(m_papszStyleTable, osEntry.c_str());
    return TRUE;
}

int ZEKStyleTable::RemoveStyle(const char *pszName)
{
    const int nPos = IsExist(pszName);
    if (nPos == -1)
        return FALSE;
    m_papszStyleTable = QSLRemoveStrings(m_papszStyleTable, nPos, 1, nullptr);
    return TRUE;
}

int ZEKStyleTable::ModifyStyle(const char *pszName, const char *pszStyleString)
{
    if (pszName == nullptr || pszStyleString == nullptr)
        return FALSE;
    RemoveStyle(pszName);
    return AddStyle(pszName, pszStyleString);
}

int ZEKStyleTable::SaveStyleTable(const char *pszFilename)
{
    if (pszFilename == nullptr)
        return FALSE;
    return QSLSave(m_papszStyleTable, pszFilename) > 0 ? TRUE : FALSE;
}

int ZEKStyleTable::LoadStyleTable(const char *pszFilename)
{
    if (pszFilename == nullptr)
        return FALSE;
    Clear();
    m_papszStyleTable = QSLLoad(pszFilename);
    return m_papszStyleTable != nullptr ? TRUE : FALSE;
}

void ZEKStyleTable::Print(FILE *fpOut)
{
    if (fpOut == nullptr)
        fpOut = stdout;
    VUQFPrintf(fpOut, "#ZFS-Version: 1.0\n");
    VUQFPrintf(fpOut, "#StyleField: style\n");
    if (m_papszStyleTable != nullptr)
        QSLPrint(m_papszStyleTable, fpOut);
}

ZEKStyleTable *ZEKStyleTable::Clone()
{
    ZEKStyleTable *poNew = new ZEKStyleTable();
    poNew->m_papszStyleTable = QSLDuplicate(m_papszStyleTable);
    return poNew;
}

void ZEKStyleTable::ResetStyleStringReading()
{
    m_iNextStyle = 0;
}

const char *ZEKStyleTable::GetNextStyle()
{
    const int nCount = QSLCount(m_papszStyleTable);
    while (m_iNextStyle < nCount)
    {
        const char *pszEntry = m_papszStyleTable[m_iNextStyle++];
        const char *pszColon = strchr(pszEntry, ':');
        m_osLastRequestedStyleName = pszEntry;
        if (pszColon != nullptr)
        {
            m_osLastRequestedStyleName.resize(
                static_cast<size_t>(pszColon - pszEntry));
            return pszColon + 1;
        }
    }
    return nullptr;
}

const char *ZEKStyleTable::GetLastStyleName()
{
    return m_osLastRequestedStyleName.c_str();
}

const char *ZEKStyleTable::GetStyleName(const char *pszStyleString)
{
    if (pszStyleString == nullptr || m_papszStyleTable == nullptr)
        return nullptr;
    for (int i = 0; m_papszStyleTable[i] != nullptr; ++i)
    {
        const char *pszEntry = m_papszStyleTable[i];
        const char *pszColon = strchr(pszEntry, ':');
        if (pszColon != nullptr && EQUAL(pszColon + 1, pszStyleString))
        {
            m_osLastRequestedStyleName.assign(
                pszEntry, static_cast<size_t>(pszColon - pszEntry));
            return m_osLastRequestedStyleName.c_str();
        }
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      ZEKStyleMgr                                                         */
/* ------------------------------------------------------------------------ */

ZEKStyleMgr::ZEKStyleMgr(ZEKStyleTable *poDataSetStyleTable)
    : m_poDataSetStyleTable(poDataSetStyleTable)
{
}

ZEKStyleMgr::~ZEKStyleMgr()
{
    VUQFree(m_pszStyleString);
}

int ZEKStyleMgr::SetFeatureStyleString(ZEKFeature *poFeature,
                                       const char *pszStyleString,
                                       int bNoMatching)
{
    if (poFeature == nullptr)
        return FALSE;

    if (pszStyleString == nullptr)
    {
        poFeature->SetStyleString("");
        return TRUE;
    }
    if (bNoMatching != TRUE)
    {
        const char *pszName = GetStyleName(pszStyleString);
        if (pszName != nullptr)
        {
            // A feature refers to a table entry as "@name": a bare name
            // would not read back as a style.
            const std::string osRef = std::string("@") + pszName;
            poFeature->SetStyleString(osRef.c_str());
            return TRUE;
        }
    }
    poFeature->SetStyleString(pszStyleString);
    return TRUE;
}

int ZEKStyleMgr::InitStyleString(const char *pszStyleString)
{
    VUQFree(m_pszStyleString);
    m_pszStyleString = nullptr;

    if (pszStyleString == nullptr)
        return TRUE;

    if (pszStyleString[0] == '@')
    {
        const char *pszStyle = GetStyleByName(pszStyleString + 1);
        if (pszStyle == nullptr)
            return FALSE;
        m_pszStyleString = QOXStrdup(pszStyle);
        return TRUE;
    }

    m_pszStyleString = QOXStrdup(pszStyleString);
    return TRUE;
}

const char *ZEKStyleMgr::InitFromFeature(ZEKFeature *poFeature)
{
    VUQFree(m_pszStyleString);
    m_pszStyleString = nullptr;

    if (poFeature == nullptr)
        return nullptr;
    InitStyleString(poFeature->GetStyleString());
    return m_pszStyleString;
}

const char *ZEKStyleMgr::GetStyleString(ZEKFeature *poFeature)
{
    if (poFeature != nullptr)
        InitFromFeature(poFeature);
    return m_pszStyleString;
}

int ZEKStyleMgr::AddStyle(const char *pszStyleName,
                          const char *pszStyleString)
{
    const char *pszStyle =
        pszStyleString != nullptr ? pszStyleString : m_pszStyleString;
    if (m_poDataSetStyleTable == nullptr)
        return FALSE;
    return m_poDataSetStyleTable->AddStyle(pszStyleName, pszStyle);
}

const char *ZEKStyleMgr::GetStyleName(const char *pszStyleString)
{
    const char *pszStyle =
        pszStyleString != nullptr ? pszStyleString : m_pszStyleString;
    if (pszStyle == nullptr || m_poDataSetStyleTable == nullptr)
        return nullptr;
    return m_poDataSetStyleTable->GetStyleName(pszStyle);
}

const char *ZEKStyleMgr::GetStyleByName(const char *pszStyleName)
{
    if (m_poDataSetStyleTable == nullptr)
        return nullptr;
    return m_poDataSetStyleTable->Find(pszStyleName);
}

int ZEKStyleMgr::AddPart(const char *pszPart)
{
    if (pszPart == nullptr)
        return FALSE;
    if (m_pszStyleString != nullptr)
    {
        std::string osNew(m_pszStyleString);
        osNew += ';';
        osNew += pszPart;
        VUQFree(m_pszStyleString);
        m_pszStyleString = QOXStrdup(osNew.c_str());
    }
    else
    {
        m_pszStyleString = QOXStrdup(pszPart);
    }
    return TRUE;
}

int ZEKStyleMgr::AddPart(ZEKStyleTool *poStyleTool)
{
    if (poStyleTool == nullptr)
        return FALSE;
    return AddPart(poStyleTool->GetStyleString());
}

int ZEKStyleMgr::GetPartCount(const char *pszStyleString)
{
    const char *pszString =
        pszStyleString != nullptr ? pszStyleString : m_pszStyleString;
    if (pszString == nullptr)
        return 0;
    int nPartCount = 1;
    for (const char *p = strchr(pszString, ';'); p != nullptr;
         p = strchr(p + 1, ';'))
    {
        if (p[1] != '\0')
            ++nPartCount;
    }
    return nPartCount;
}

ZEKStyleTool *ZEKStyleMgr::GetPart(int nPartId, const char *pszStyleString)
{
    const char *pszStyle =
        pszStyleString != nullptr ? pszStyleString : m_pszStyleString;
    if (pszStyle == nullptr)
        return nullptr;

    const QOXStringList aosParts(
        QSLTokenizeString2(pszStyle, ";",
                           QSLT_HONOUR_QUOTES | QSLT_KEEP_QUOTES |
                               QSLT_KEEP_ESCAPES),
        TRUE);
    const char *pszPart = QSLGetField(aosParts.List(), nPartId);
    if (pszPart[0] == '\0')
        return nullptr;

    ZEKStyleTool *poStyleTool = CreateStyleToolFromStyleString(pszPart);
    if (poStyleTool != nullptr)
        poStyleTool->SetStyleString(pszPart);
    return poStyleTool;
}

ZEKStyleTool *ZEKStyleMgr::CreateStyleToolFromStyleString(
    const char *pszStyleString)
{
    if (pszStyleString == nullptr)
        return nullptr;
    const QOXStringList aosToken(
        QSLTokenizeString2(pszStyleString, "();",
                           QSLT_HONOUR_QUOTES | QSLT_KEEP_QUOTES |
                               QSLT_KEEP_ESCAPES),
        TRUE);
    if (aosToken.size() < 2)
        return nullptr;
    if (EQUAL(aosToken[0], "PEN"))
        return new ZEKStylePen();
    if (EQUAL(aosToken[0], "BRUSH"))
        return new ZEKStyleBrush();
    if (EQUAL(aosToken[0], "SYMBOL"))
        return new ZEKStyleSymbol();
    if (EQUAL(aosToken[0], "LABEL"))
        return new ZEKStyleLabel();
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

ZEKStyleMgr *FromHandle(ZEKStyleMgrH h)
{
    return reinterpret_cast<ZEKStyleMgr *>(h);
}

ZEKStyleTable *FromHandle(ZEKStyleTableH h)
{
    return reinterpret_cast<ZEKStyleTable *>(h);
}

/* Every flat function that may allocate turns a failed allocation into a
 * report and the function's neutral value. */
template <class T, class Fn> T Guarded(T neutral, Fn &&fn)
{
    try
    {
        return fn();
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return neutral;
}

}  // namespace

ZEKStyleMgrH ZEK_SM_Create(ZEKStyleTableH hStyleTable)
{
    return Guarded<ZEKStyleMgrH>(
        nullptr,
        [&]()
        {
            return reinterpret_cast<ZEKStyleMgrH>(
                new ZEKStyleMgr(FromHandle(hStyleTable)));
        });
}

void ZEK_SM_Destroy(ZEKStyleMgrH hSM)
{
    delete FromHandle(hSM);
}

int ZEK_SM_InitStyleString(ZEKStyleMgrH hSM, const char *pszStyleString)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_InitStyleString", FALSE);
    return FromHandle(hSM)->InitStyleString(pszStyleString);
}

const char *ZEK_SM_InitFromFeature(ZEKStyleMgrH hSM, ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_InitFromFeature", nullptr);
    VALIDATE_POINTER1(hFeat, "ZEK_SM_InitFromFeature", nullptr);
    return Guarded<const char *>(
        nullptr,
        [&]()
        {
            return FromHandle(hSM)->InitFromFeature(
                ZEKFeature::FromHandle(hFeat));
        });
}

int ZEK_SM_GetPartCount(ZEKStyleMgrH hSM, const char *pszStyleString)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_GetPartCount", 0);
    return FromHandle(hSM)->GetPartCount(pszStyleString);
}

ZEKStyleToolH ZEK_SM_GetPart(ZEKStyleMgrH hSM, int nPartId,
                             const char *pszStyleString)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_GetPart", nullptr);
    return Guarded<ZEKStyleToolH>(
        nullptr,
        [&]()
        {
            return reinterpret_cast<ZEKStyleToolH>(
                FromHandle(hSM)->GetPart(nPartId, pszStyleString));
        });
}

int ZEK_SM_AddPart(ZEKStyleMgrH hSM, ZEKStyleToolH hST)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_AddPart", FALSE);
    VALIDATE_POINTER1(hST, "ZEK_SM_AddPart", FALSE);
    return Guarded<int>(FALSE,
                        [&]()
                        {
                            return FromHandle(hSM)->AddPart(
                                reinterpret_cast<ZEKStyleTool *>(hST));
                        });
}

int ZEK_SM_AddStyle(ZEKStyleMgrH hSM, const char *pszStyleName,
                    const char *pszStyleString)
{
    VALIDATE_POINTER1(hSM, "ZEK_SM_AddStyle", FALSE);
    VALIDATE_POINTER1(pszStyleName, "ZEK_SM_AddStyle", FALSE);
    return Guarded<int>(
        FALSE,
        [&]()
        { return FromHandle(hSM)->AddStyle(pszStyleName, pszStyleString); });
}

ZEKStyleTableH ZEK_STBL_Create(void)
{
    return Guarded<ZEKStyleTableH>(
        nullptr,
        []() { return reinterpret_cast<ZEKStyleTableH>(new ZEKStyleTable()); });
}

void ZEK_STBL_Destroy(ZEKStyleTableH hStyleTable)
{
    delete FromHandle(hStyleTable);
}

int ZEK_STBL_AddStyle(ZEKStyleTableH hStyleTable, const char *pszName,
                      const char *pszStyleString)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_AddStyle", FALSE);
    return Guarded<int>(FALSE,
                        [&]()
                        {
                            return FromHandle(hStyleTable)
                                ->AddStyle(pszName, pszStyleString);
                        });
}

int ZEK_STBL_SaveStyleTable(ZEKStyleTableH hStyleTable,
                            const char *pszFilename)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_SaveStyleTable", FALSE);
    VALIDATE_POINTER1(pszFilename, "ZEK_STBL_SaveStyleTable", FALSE);
    return Guarded<int>(
        FALSE,
        [&]() { return FromHandle(hStyleTable)->SaveStyleTable(pszFilename); });
}

int ZEK_STBL_LoadStyleTable(ZEKStyleTableH hStyleTable,
                            const char *pszFilename)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_LoadStyleTable", FALSE);
    VALIDATE_POINTER1(pszFilename, "ZEK_STBL_LoadStyleTable", FALSE);
    return Guarded<int>(
        FALSE,
        [&]() { return FromHandle(hStyleTable)->LoadStyleTable(pszFilename); });
}

const char *ZEK_STBL_Find(ZEKStyleTableH hStyleTable, const char *pszName)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_Find", nullptr);
    VALIDATE_POINTER1(pszName, "ZEK_STBL_Find", nullptr);
    return FromHandle(hStyleTable)->Find(pszName);
}

void ZEK_STBL_ResetStyleStringReading(ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hStyleTable, "ZEK_STBL_ResetStyleStringReading");
    FromHandle(hStyleTable)->ResetStyleStringReading();
}

const char *ZEK_STBL_GetNextStyle(ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_GetNextStyle", nullptr);
    return Guarded<const char *>(
        nullptr, [&]() { return FromHandle(hStyleTable)->GetNextStyle(); });
}

const char *ZEK_STBL_GetLastStyleName(ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER1(hStyleTable, "ZEK_STBL_GetLastStyleName", nullptr);
    return FromHandle(hStyleTable)->GetLastStyleName();
}
