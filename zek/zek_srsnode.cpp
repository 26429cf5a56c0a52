/*
 * zek_srsnode.cpp: the WKT node tree: reading bracketed text, writing it
 * compact or indented, searching and editing, and telling the owning
 * spatial reference about edits.
 */
#include "zek_spatialref.h"

#include <cctype>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"

namespace
{

/* Bounds of the reader, so that hostile text cannot make it recurse or
 * allocate without limit. */
constexpr int ZSRNODE_MAX_DEPTH = 10;
constexpr int ZSRNODE_MAX_NODES = 1000;
constexpr size_t ZSRNODE_MAX_TOKEN = 510;

char *ZSRNodeStringToMalloc(const std::string &osText)
{
    char *pszOut = static_cast<char *>(QOXMalloc(osText.size() + 1));
    memcpy(pszOut, osText.c_str(), osText.size() + 1);
    return pszOut;
}

}  // namespace

ZEK_SRSNode::Listener::~Listener() = default;

ZEK_SRSNode::ZEK_SRSNode(const char *pszValue)
    : m_osValue(pszValue ? pszValue : "")
{
}

ZEK_SRSNode::~ZEK_SRSNode()
{
    ClearChildren();
}

void ZEK_SRSNode::RegisterListener(const std::shared_ptr<Listener> &listener)
{
    m_listener = listener;
}

void ZEK_SRSNode::notifyChange()
{
    auto locked = m_listener.lock();
    if (locked)
        locked->OnNodeChange(this);
}

void ZEK_SRSNode::SetValue(const char *pszNewValue)
{
    m_osValue = pszNewValue ? pszNewValue : "";
    notifyChange();
}

ZEK_SRSNode *ZEK_SRSNode::GetChild(int iChild)
{
    if (iChild < 0 || iChild >= GetChildCount())
        return nullptr;
    return m_apoChildren[iChild];
}

const ZEK_SRSNode *ZEK_SRSNode::GetChild(int iChild) const
{
    if (iChild < 0 || iChild >= GetChildCount())
        return nullptr;
    return m_apoChildren[iChild];
}

void ZEK_SRSNode::AddChild(ZEK_SRSNode *poNew)
{
    InsertChild(poNew, GetChildCount());
}

void ZEK_SRSNode::InsertChild(ZEK_SRSNode *poNew, int iChild)
{
    if (iChild > GetChildCount())
        iChild = GetChildCount();
    // Callers never pass a negative index; taken as the front.
    if (iChild < 0)
        iChild = 0;
    m_apoChildren.insert(m_apoChildren.begin() + iChild, poNew);
    poNew->m_poParent = this;
    poNew->m_listener = m_listener;
    notifyChange();
}

void ZEK_SRSNode::DestroyChild(int iChild)
{
    if (iChild < 0 || iChild >= GetChildCount())
        return;
    delete m_apoChildren[iChild];
    m_apoChildren.erase(m_apoChildren.begin() + iChild);
    notifyChange();
}

void ZEK_SRSNode::ClearChildren()
{
    for (ZEK_SRSNode *poChild : m_apoChildren)
        delete poChild;
    m_apoChildren.clear();
    m_apoChildren.shrink_to_fit();
}

int ZEK_SRSNode::FindChild(const char *pszValue) const
{
    for (int i = 0; i < GetChildCount(); i++)
    {
        if (EQUAL(m_apoChildren[i]->GetValue(), pszValue))
            return i;
    }
    return -1;
}

const ZEK_SRSNode *ZEK_SRSNode::GetNode(const char *pszName) const
{
    if (IsLeafNode())
        return nullptr;
    if (EQUAL(pszName, GetValue()))
        return this;

    // The direct children first, so that a CRS's own UNIT is found before
    // the one of its base CRS; then depth first below them.
    for (const ZEK_SRSNode *poChild : m_apoChildren)
    {
        if (!poChild->IsLeafNode() && EQUAL(poChild->GetValue(), pszName))
            return poChild;
    }
    for (const ZEK_SRSNode *poChild : m_apoChildren)
    {
        const ZEK_SRSNode *poNode = poChild->GetNode(pszName);
        if (poNode)
            return poNode;
    }
    return nullptr;
}

ZEK_SRSNode *ZEK_SRSNode::GetNode(const char *pszName)
{
    return const_cast<ZEK_SRSNode *>(
        static_cast<const ZEK_SRSNode *>(this)->GetNode(pszName));
}

ZEK_SRSNode *ZEK_SRSNode::Clone() const
{
    auto *poNew = new ZEK_SRSNode(GetValue());
    for (const ZEK_SRSNode *poChild : m_apoChildren)
        poNew->AddChild(poChild->Clone());
    poNew->m_listener = m_listener;
    return poNew;
}

void ZEK_SRSNode::StripNodes(const char *pszName)
{
    while (true)
    {
        const int iChild = FindChild(pszName);
        if (iChild < 0)
            break;
        DestroyChild(iChild);
    }
    for (ZEK_SRSNode *poChild : m_apoChildren)
        poChild->StripNodes(pszName);
}

void ZEK_SRSNode::MakeValueSafe()
{
    for (ZEK_SRSNode *poChild : m_apoChildren)
        poChild->MakeValueSafe();

    if (m_osValue.empty() || m_osValue[0] != '.')
        return;

    std::string osSafe;
    for (const char ch : m_osValue)
    {
        const bool bAlnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                            (ch >= '0' && ch <= '9');
        const char chOut = bAlnum ? ch : '_';
        if (chOut == '_' && !osSafe.empty() && osSafe.back() == '_')
            continue;
        osSafe += chOut;
    }
    if (!osSafe.empty() && osSafe.back() == '_')
        osSafe.pop_back();
    m_osValue = std::move(osSafe);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEK_SRSNode::importFromWkt(char **ppszInput)
{
    return importFromWkt(const_cast<const char **>(ppszInput));
}

ZEKErrorCode ZEK_SRSNode::importFromWkt(const char **ppszInput)
{
    int nNodes = 0;
    return importFromWkt(ppszInput, 0, &nNodes);
}

ZEKErrorCode ZEK_SRSNode::importFromWkt(const char **ppszInput, int nRecLevel,
                                        int *pnNodes)
{
    if (nRecLevel == ZSRNODE_MAX_DEPTH || *pnNodes == ZSRNODE_MAX_NODES)
        return ZEKERR_CORRUPT_DATA;

    ClearChildren();

    const char *pszInput = *ppszInput;
    std::string osToken;
    bool bInQuotedString = false;
    for (;; pszInput++)
    {
        const char ch = *pszInput;
        if (ch == '\0')
            return ZEKERR_CORRUPT_DATA;
        if (ch == '"')
        {
            bInQuotedString = !bInQuotedString;
            continue;
        }
        if (!bInQuotedString)
        {
            if (ch == '(' || ch == ')' || ch == ',' || ch == '[' || ch == ']')
                break;
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r')
                continue;
        }
        osToken += ch;
        if (osToken.size() > ZSRNODE_MAX_TOKEN)
            return ZEKERR_CORRUPT_DATA;
    }

    SetValue(osToken.c_str());

    if (*pszInput == '[' || *pszInput == '(')
    {
        do
        {
            pszInput++;  // the bracket, then each comma

            auto *poNewChild = new ZEK_SRSNode();
            poNewChild->m_listener = m_listener;
            (*pnNodes)++;
            const ZEKErrorCode eErr =
                poNewChild->importFromWkt(&pszInput, nRecLevel + 1, pnNodes);
            if (eErr != ZEKERR_NONE)
            {
                delete poNewChild;
                return eErr;
            }
            AddChild(poNewChild);

            while (isspace(static_cast<unsigned char>(*pszInput)))
                pszInput++;
        } while (*pszInput == ',');

        // The closing bracket need not match the opening one.
        if (*pszInput != ')' && *pszInput != ']')
            return ZEKERR_CORRUPT_DATA;
        pszInput++;
    }

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

bool ZEK_SRSNode::NeedsQuoting() const
{
    if (!IsLeafNode())
        return false;

    if (m_poParent != nullptr)
    {
        const char *pszParent = m_poParent->GetValue();
        if (EQUAL(pszParent, "AUTHORITY"))
            return true;
        // Axis directions (NORTH...) are bare words.
        if (EQUAL(pszParent, "AXIS") && this != m_poParent->GetChild(0))
            return false;
        // So is the coordinate-system type.
        if (EQUAL(pszParent, "CS") && this == m_poParent->GetChild(0))
            return false;
    }

    if (m_osValue[0] == 'e' || m_osValue[0] == 'E')
        return true;
    if (m_osValue.empty())
        return false;

    for (const char ch : m_osValue)
    {
        if ((ch < '0' || ch > '9') && ch != '.' && ch != '+' && ch != '-' &&
            ch != 'e' && ch != 'E')
            return true;
    }
    return false;
}

void ZEK_SRSNode::AppendValue(std::string &osOut) const
{
    if (NeedsQuoting())
    {
        osOut += '"';
        osOut += m_osValue;
        osOut += '"';
    }
    else
    {
        osOut += m_osValue;
    }
}

void ZEK_SRSNode::AppendWkt(std::string &osOut) const
{
    AppendValue(osOut);
    if (IsLeafNode())
        return;

    osOut += '[';
    for (size_t i = 0; i < m_apoChildren.size(); i++)
    {
        if (i > 0)
            osOut += ',';
        m_apoChildren[i]->AppendWkt(osOut);
    }
    osOut += ']';
}

void ZEK_SRSNode::AppendPrettyWkt(std::string &osOut, int nDepth) const
{
    AppendValue(osOut);
    if (IsLeafNode())
        return;

    osOut += '[';
    for (size_t i = 0; i < m_apoChildren.size(); i++)
    {
        const ZEK_SRSNode *poChild = m_apoChildren[i];
        if (!poChild->IsLeafNode())
        {
            osOut += '\n';
            if (nDepth > 0)
                osOut.append(static_cast<size_t>(4) * nDepth, ' ');
        }
        poChild->AppendPrettyWkt(osOut, nDepth + 1);
        if (i + 1 < m_apoChildren.size())
            osOut += ',';
    }
    osOut += ']';
}

ZEKErrorCode ZEK_SRSNode::exportToWkt(char **ppszResult) const
{
    std::string osOut;
    AppendWkt(osOut);
    *ppszResult = ZSRNodeStringToMalloc(osOut);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEK_SRSNode::exportToPrettyWkt(char **ppszResult, int nDepth) const
{
    std::string osOut;
    AppendPrettyWkt(osOut, nDepth);
    *ppszResult = ZSRNodeStringToMalloc(osOut);
    return ZEKERR_NONE;
}
