/*
 * nitftredesc.cpp: the interpreter of the TRE and DES description document
 * "nitf_spec.xml": it walks a description's fields, loops and conditions
 * over the bytes of a TRE or of DES user-defined subheader fields and
 * produces name=value items, an XML tree, or both.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char *NITF_SPEC_FILE = "nitf_spec.xml";

/* The growing item list of one decoding; items are "name=value". */
struct TREItems
{
    std::vector<std::string> aosItems;

    const char *FromEnd(const std::string &osName) const
    {
        const std::string osKey = osName + "=";
        for (size_t i = aosItems.size(); i > 0; i--)
        {
            if (aosItems[i - 1].compare(0, osKey.size(), osKey) == 0)
                return aosItems[i - 1].c_str() + osKey.size();
        }
        return nullptr;
    }

    const char *InScope(std::string osPrefix, const char *pszName) const
    {
        while (true)
        {
            const char *pszVal = FromEnd(osPrefix + pszName);
            if (pszVal != nullptr)
                return pszVal;
            if (osPrefix.empty())
                return nullptr;
            /* Cut the prefix back to the previous '_'. */
            size_t nPos = osPrefix.size() - 1;
            if (nPos == 0)
            {
                osPrefix.clear();
                continue;
            }
            const size_t nUnderscore = osPrefix.rfind('_', nPos - 1);
            if (nUnderscore == std::string::npos)
                osPrefix.clear();
            else
                osPrefix.resize(nUnderscore + 1);
        }
    }

    /* Last item containing the name anywhere, with an '='. */
    const char *Containing(const char *pszName) const
    {
        for (size_t i = aosItems.size(); i > 0; i--)
        {
            const std::string &os = aosItems[i - 1];
            const size_t nEq = os.find('=');
            if (nEq != std::string::npos &&
                os.find(pszName) != std::string::npos)
                return os.c_str() + nEq + 1;
        }
        return nullptr;
    }
};

struct TREDecodeContext
{
    TREItems &oItems;
    const char *pszDESOrTREName;
    const unsigned char *pabyData;
    int nDataLen;
    bool bAbort = false;
};

void DecodeElements(TREDecodeContext &ctx, QOXXMLNode *psOutXML,
                    QOXXMLNode *psSpec, int &nOffset,
                    const std::string &osPrefix);

std::string DecodeValue(const unsigned char *pab, int nWidth,
                        const char *pszType, TREDecodeContext &ctx, bool &bOK)
{
    bOK = true;
    if (EQUAL(pszType, "IEEE754_Float32_BigEndian"))
    {
        if (nWidth != 4)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "IEEE754_Float32_BigEndian field must be 4 bytes in %s "
                     "TRE ",
                     ctx.pszDESOrTREName);
            bOK = false;
            return std::string();
        }
        const uint32_t n = (static_cast<uint32_t>(pab[0]) << 24) |
                           (static_cast<uint32_t>(pab[1]) << 16) |
                           (static_cast<uint32_t>(pab[2]) << 8) | pab[3];
        float f;
        memcpy(&f, &n, 4);
        return QOXSPrintf("%f", static_cast<double>(f));
    }
    if (EQUAL(pszType, "UnsignedInt_BigEndian") || EQUAL(pszType, "bitmask"))
    {
        if (nWidth > 8)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "UnsignedInt/bitmask field must be <= 8 bytes in %s TRE ",
                     ctx.pszDESOrTREName);
            bOK = false;
            return std::string();
        }
        uint64_t n = 0;
        for (int i = 0; i < nWidth; i++)
            n = (n << 8) | pab[i];
        return QOXSPrintf("%llu", static_cast<unsigned long long>(n));
    }
    std::string osVal(reinterpret_cast<const char *>(pab),
                      static_cast<size_t>(nWidth));
    osVal.resize(strlen(osVal.c_str()));
    while (!osVal.empty() && osVal.back() == ' ')
        osVal.pop_back();
    if (EQUAL(pszType, "ISO8859-1"))
    {
        char *pszRecoded =
            QOXRecode(osVal.c_str(), QOX_ENC_ISO8859_1, QOX_ENC_UTF8);
        if (pszRecoded)
        {
            osVal = pszRecoded;
            VUQFree(pszRecoded);
        }
    }
    return osVal;
}

void DecodeField(TREDecodeContext &ctx, QOXXMLNode *psOutXML,
                 QOXXMLNode *psField, int &nOffset, const std::string &osPrefix)
{
    const char *pszName = QOXGetXMLValue(psField, "name", nullptr);
    const char *pszLength = QOXGetXMLValue(psField, "length", nullptr);
    int nWidth = -1;
    if (pszLength != nullptr)
        nWidth = atoi(pszLength);
    else
    {
        const char *pszLengthVar =
            QOXGetXMLValue(psField, "length_var", nullptr);
        if (pszLengthVar != nullptr)
        {
            const char *pszVal = ctx.oItems.FromEnd(osPrefix + pszLengthVar);
            if (pszVal == nullptr)
                pszVal = ctx.oItems.Containing(pszLengthVar);
            if (pszVal != nullptr)
                nWidth = atoi(pszVal);
        }
    }
    if (nWidth < 1)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid item construct in %s TRE in XML resource",
                 ctx.pszDESOrTREName);
        ctx.bAbort = true;
        return;
    }
    if (pszName == nullptr)
    {
        nOffset += nWidth;
        return;
    }
    if (static_cast<int64_t>(nOffset) + nWidth > ctx.nDataLen)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Not enough bytes when reading %s TRE (at least %d needed, "
                 "only %d available)",
                 ctx.pszDESOrTREName, nOffset + nWidth, ctx.nDataLen);
        ctx.bAbort = true;
        return;
    }
    const char *pszType = QOXGetXMLValue(psField, "type", "string");
    bool bOK = true;
    const std::string osValue =
        DecodeValue(ctx.pabyData + nOffset, nWidth, pszType, ctx, bOK);
    if (!bOK)
    {
        ctx.bAbort = true;
        return;
    }
    auto &aos = ctx.oItems.aosItems;
    if (aos.size() == aos.capacity())
        aos.reserve(aos.capacity() * 4 / 3 + 32);
    aos.push_back(osPrefix + pszName + "=" + osValue);
    if (psOutXML != nullptr)
    {
        QOXXMLNode *psFieldNode =
            QOXCreateXMLNode(psOutXML, QXT_Element, "field");
        const char *pszXMLName = pszName;
        if (pszName[0] == '\0')
            pszXMLName = QOXGetXMLValue(psField, "longname", "");
        QOXAddXMLAttributeAndValue(psFieldNode, "name", pszXMLName);
        QOXAddXMLAttributeAndValue(psFieldNode, "value", osValue.c_str());
    }
    nOffset += nWidth;
}

/* The md_prefix of a loop as a printf pattern with one integer, or not. */
bool IsIntPattern(const char *pszPrefix)
{
    const char *pszPct = strchr(pszPrefix, '%');
    if (pszPct == nullptr || strchr(pszPct + 1, '%') != nullptr)
        return false;
    const char *p = pszPct + 1;
    while (*p >= '0' && *p <= '9')
        p++;
    return *p == 'd' && p - pszPct < 11;
}

void DecodeLoop(TREDecodeContext &ctx, QOXXMLNode *psOutXML, QOXXMLNode *psLoop,
                int &nOffset, const std::string &osPrefix)
{
    const char *pszCounter = QOXGetXMLValue(psLoop, "counter", nullptr);
    const char *pszIterations = QOXGetXMLValue(psLoop, "iterations", nullptr);
    const char *pszFormula = QOXGetXMLValue(psLoop, "formula", nullptr);
    int nCount = 0;
    auto invalidCounter = [&](const char *pszWhich)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid loop construct in %s TRE in XML resource : invalid "
                 "'counter' %s",
                 ctx.pszDESOrTREName, pszWhich);
        ctx.bAbort = true;
    };
    auto var = [&](const char *pszName)
    {
        const char *pszVal = ctx.oItems.FromEnd(osPrefix + pszName);
        return pszVal ? atoi(pszVal) : -1;
    };
    if (pszCounter != nullptr)
    {
        const char *pszVal = ctx.oItems.InScope(osPrefix, pszCounter);
        if (pszVal == nullptr || atoi(pszVal) < 0)
        {
            invalidCounter(pszCounter);
            return;
        }
        nCount = atoi(pszVal);
    }
    else if (pszIterations != nullptr)
    {
        nCount = atoi(pszIterations);
    }
    else if (pszFormula != nullptr &&
             (EQUAL(pszFormula, "(NPART+1)*(NPART)/2") ||
              EQUAL(pszFormula, "(NUMOPG+1)*(NUMOPG)/2")))
    {
        const char *pszVar =
            STARTS_WITH(pszFormula, "(NPART") ? "NPART" : "NUMOPG";
        const int n = var(pszVar);
        if (n < 0)
        {
            invalidCounter(pszVar);
            return;
        }
        nCount = n * (n + 1) / 2;
    }
    else if (pszFormula != nullptr && EQUAL(pszFormula, "NPAR*NPARO"))
    {
        const int a = var("NPAR");
        const int b = var("NPARO");
        if (a < 0)
        {
            invalidCounter("NPAR");
            return;
        }
        if (b < 0)
        {
            invalidCounter("NPAR0");
            return;
        }
        nCount = a * b;
    }
    else if (pszFormula != nullptr && EQUAL(pszFormula, "NPLN-1"))
    {
        const int n = var("NPLN");
        if (n < 0)
        {
            invalidCounter("NPLN");
            return;
        }
        nCount = n - 1;
    }
    else if (pszFormula != nullptr && EQUAL(pszFormula, "NXPTS*NYPTS"))
    {
        const int a = var("NXPTS");
        const int b = var("NYPTS");
        if (a < 0)
        {
            invalidCounter("NXPTS");
            return;
        }
        if (b < 0)
        {
            invalidCounter("NYPTS");
            return;
        }
        nCount = a * b;
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid loop construct in %s TRE in XML resource : missing "
                 "or invalid 'counter' or 'iterations' or 'formula'",
                 ctx.pszDESOrTREName);
        ctx.bAbort = true;
        return;
    }
    if (nCount <= 0)
        return;
    QOXXMLNode *psRepeated = nullptr;
    if (psOutXML != nullptr)
    {
        psRepeated = QOXCreateXMLNode(psOutXML, QXT_Element, "repeated");
        const char *pszName = QOXGetXMLValue(psLoop, "name", nullptr);
        if (pszName != nullptr)
            QOXAddXMLAttributeAndValue(psRepeated, "name", pszName);
        QOXAddXMLAttributeAndValue(psRepeated, "number",
                                   QOXSPrintf("%d", nCount));
    }
    const char *pszMDPrefix = QOXGetXMLValue(psLoop, "md_prefix", nullptr);
    for (int i = 1; i <= nCount && !ctx.bAbort; i++)
    {
        std::string osRepPrefix = osPrefix;
        if (pszMDPrefix == nullptr)
            osRepPrefix += QOXSPrintf("%04d_", i);
        else if (IsIntPattern(pszMDPrefix))
        {
            const std::string osPattern(pszMDPrefix);
            osRepPrefix += QOXOPrintf(osPattern.c_str(), i);
        }
        else
            osRepPrefix += std::string(pszMDPrefix) + QOXSPrintf("%04d_", i);
        QOXXMLNode *psGroup = nullptr;
        if (psRepeated != nullptr)
        {
            psGroup = QOXCreateXMLNode(psRepeated, QXT_Element, "group");
            QOXAddXMLAttributeAndValue(psGroup, "index",
                                       QOXSPrintf("%d", i - 1));
        }
        DecodeElements(ctx, psGroup, psLoop, nOffset, osRepPrefix);
    }
}

void DecodeIf(TREDecodeContext &ctx, QOXXMLNode *psOutXML, QOXXMLNode *psIf,
              int &nOffset, const std::string &osPrefix)
{
    const char *pszCond = QOXGetXMLValue(psIf, "cond", nullptr);
    auto invalid = [&]()
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid if construct in %s TRE in XML resource : missing or "
                 "invalid 'cond' attribute",
                 ctx.pszDESOrTREName);
        ctx.bAbort = true;
    };
    if (pszCond == nullptr)
    {
        invalid();
        return;
    }
    bool bCondition = false;
    if (strcmp(pszCond, "QSS!=U AND QOD!=Y") == 0)
    {
        const char *pszQSS = ctx.oItems.FromEnd(osPrefix + "QSS");
        const char *pszQOD = ctx.oItems.FromEnd(osPrefix + "QOD");
        if (pszQSS == nullptr)
        {
            QOXDebug("NITF", "Cannot find if cond variable %s", "QSS");
            return;
        }
        if (pszQOD == nullptr)
        {
            QOXDebug("NITF", "Cannot find if cond variable %s", "QOD");
            return;
        }
        bCondition = !EQUAL(pszQSS, "U") && !EQUAL(pszQOD, "Y");
    }
    else if (strchr(pszCond, '=') != nullptr)
    {
        const char *pszEq = strchr(pszCond, '=');
        std::string osVar(pszCond, pszEq - pszCond);
        char chOp = '=';
        if (osVar.size() >= 2 && (osVar.back() == '!' || osVar.back() == '>'))
        {
            chOp = osVar.back();
            osVar.pop_back();
        }
        const char *pszVal = ctx.oItems.InScope(osPrefix, osVar.c_str());
        if (pszVal == nullptr)
        {
            QOXDebug("NITF", "Cannot find if cond variable %s", osVar.c_str());
            return;
        }
        const int nCmp = strcmp(pszVal, pszEq + 1);
        bCondition = chOp == '='   ? nCmp == 0
                     : chOp == '!' ? nCmp != 0
                                   : nCmp >= 0;
    }
    else if (strchr(pszCond, ':') != nullptr)
    {
        const char *pszColon = strchr(pszCond, ':');
        const std::string osVar(pszCond, pszColon - pszCond);
        const char *pszVal = ctx.oItems.InScope(osPrefix, osVar.c_str());
        if (pszVal == nullptr)
        {
            QOXDebug("NITF", "Cannot find if cond variable %s", osVar.c_str());
            return;
        }
        const int nBit = atoi(pszColon + 1);
        const unsigned long long nValue = strtoull(pszVal, nullptr, 10);
        bCondition = ((nValue >> (static_cast<unsigned>(nBit) % 32)) & 1) != 0;
    }
    else
    {
        invalid();
        return;
    }
    if (bCondition)
        DecodeElements(ctx, psOutXML, psIf, nOffset, osPrefix);
}

void DecodeElements(TREDecodeContext &ctx, QOXXMLNode *psOutXML,
                    QOXXMLNode *psSpec, int &nOffset,
                    const std::string &osPrefix)
{
    for (QOXXMLNode *psIter = psSpec->psFirstChild;
         psIter != nullptr && !ctx.bAbort; psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        const char *pszKind = psIter->pszValue;
        if (strcmp(pszKind, "field") == 0)
            DecodeField(ctx, psOutXML, psIter, nOffset, osPrefix);
        else if (strcmp(pszKind, "loop") == 0)
            DecodeLoop(ctx, psOutXML, psIter, nOffset, osPrefix);
        else if (strcmp(pszKind, "if") == 0)
            DecodeIf(ctx, psOutXML, psIter, nOffset, osPrefix);
        else if (strcmp(pszKind, "if_remaining_bytes") == 0)
        {
            if (nOffset < ctx.nDataLen)
                DecodeElements(ctx, psOutXML, psIter, nOffset, osPrefix);
        }
    }
}

bool TRESizeOK(QOXXMLNode *psTreNode, const char *pszTREName, int nTRESize)
{
    const int nLength = atoi(QOXGetXMLValue(psTreNode, "length", "-1"));
    const int nMinLength = atoi(QOXGetXMLValue(psTreNode, "minlength", "-1"));
    if ((nLength > 0 && nTRESize != nLength) ||
        (nMinLength > 0 && nTRESize < nMinLength))
    {
        QOXError(QE_Warning, QOXE_Generic, "%s TRE wrong size, ignoring.",
                 pszTREName);
        return false;
    }
    return true;
}

void TREFinalChecks(QOXXMLNode *psTreNode, const char *pszTREName, int nTRESize,
                    int nOffset, bool bAbort)
{
    const int nLength = atoi(QOXGetXMLValue(psTreNode, "length", "-1"));
    if (!bAbort && nLength >= 1 && nOffset != nLength)
        QOXError(QE_Warning, QOXE_Generic, "Inconsistent declaration of %s TRE",
                 pszTREName);
    if (nOffset < nTRESize)
        QOXDebug("NITF", "%d remaining bytes at end of %s TRE",
                 nTRESize - nOffset, pszTREName);
}

QOXXMLNode *FindNamedChild(QOXXMLNode *psParent, const char *pszElement,
                           const char *pszName)
{
    for (QOXXMLNode *ps = psParent ? psParent->psFirstChild : nullptr;
         ps != nullptr; ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Element &&
            strcmp(ps->pszValue, pszElement) == 0)
        {
            const char *pszThis = QOXGetXMLValue(ps, "name", nullptr);
            if (pszThis != nullptr && strcmp(pszThis, pszName) == 0)
                return ps;
        }
    }
    return nullptr;
}

QOXXMLNode *SpecSection(NITFFileHandle *psFile, const char *pszSection)
{
    QOXXMLNode *psDoc = NITFLoadSpecDocument(psFile);
    if (psDoc == nullptr)
        return nullptr;
    return QOXGetXMLNode(psDoc, (std::string("=root.") + pszSection).c_str());
}

char **ItemsToList(char **papszMD, const TREItems &oItems)
{
    for (const auto &os : oItems.aosItems)
        papszMD = QSLAddString(papszMD, os.c_str());
    return papszMD;
}

} // namespace

QOXXMLNode *NITFLoadSpecDocument(NITFFileHandle *psFile)
{
    VALIDATE_POINTER1(psFile, "NITFLoadSpecDocument", nullptr);
    if (psFile->psNITFSpecNode != nullptr)
        return psFile->psNITFSpecNode;
    const char *pszPath = QOXFindFile("voxa", NITF_SPEC_FILE);
    if (pszPath == nullptr)
    {
        QOXDebug("NITF", "Cannot find XML file : %s", NITF_SPEC_FILE);
        return nullptr;
    }
    const std::string osPath(pszPath);
    psFile->psNITFSpecNode = QOXParseXMLFile(osPath.c_str());
    if (psFile->psNITFSpecNode == nullptr)
        QOXDebug("NITF", "Invalid XML file : %s", osPath.c_str());
    return psFile->psNITFSpecNode;
}

const char *NITFFindItemFromEnd(char **papszItems, int nItemCount,
                                const char *pszName)
{
    if (papszItems == nullptr || pszName == nullptr)
        return nullptr;
    const size_t nLen = strlen(pszName);
    for (int i = nItemCount - 1; i >= 0; i--)
    {
        if (strncmp(papszItems[i], pszName, nLen) == 0 &&
            papszItems[i][nLen] == '=')
            return papszItems[i] + nLen + 1;
    }
    return nullptr;
}

const char *NITFFindItemInScope(char **papszItems, int nItemCount,
                                const char *pszPrefix, const char *pszName)
{
    if (papszItems == nullptr || pszName == nullptr)
        return nullptr;
    std::string osPrefix(pszPrefix ? pszPrefix : "");
    while (true)
    {
        const char *pszVal = NITFFindItemFromEnd(papszItems, nItemCount,
                                                 (osPrefix + pszName).c_str());
        if (pszVal != nullptr || osPrefix.empty())
            return pszVal;
        const size_t nPos = osPrefix.size() - 1;
        const size_t nUnderscore =
            nPos == 0 ? std::string::npos : osPrefix.rfind('_', nPos - 1);
        if (nUnderscore == std::string::npos)
            osPrefix.clear();
        else
            osPrefix.resize(nUnderscore + 1);
    }
}

char **NITFReadOneTREMetadata(char **papszMD, const char *pszTREName,
                              const char *pachTRE, int nTRESize,
                              QOXXMLNode *psTreNode)
{
    if (pszTREName == nullptr || pachTRE == nullptr || psTreNode == nullptr)
        return papszMD;
    if (!TRESizeOK(psTreNode, pszTREName, nTRESize))
        return papszMD;
    TREItems oItems;
    TREDecodeContext ctx{oItems, pszTREName,
                         reinterpret_cast<const unsigned char *>(pachTRE),
                         nTRESize};
    int nOffset = 0;
    DecodeElements(ctx, nullptr, psTreNode, nOffset,
                   QOXGetXMLValue(psTreNode, "md_prefix", ""));
    TREFinalChecks(psTreNode, pszTREName, nTRESize, nOffset, ctx.bAbort);
    return ItemsToList(papszMD, oItems);
}

char **NITFReadTREMetadata(char **papszMD, NITFFileHandle *psFile,
                           NITFImageRecord *psImage,
                           const char *pszSpecificTREName)
{
    if (psFile == nullptr && psImage == nullptr)
        return papszMD;
    NITFFileHandle *psDocFile = psFile ? psFile : psImage->psFile;
    QOXXMLNode *psTres = SpecSection(psDocFile, "tres");
    if (psTres == nullptr)
        return papszMD;
    for (QOXXMLNode *psTre = psTres->psFirstChild; psTre != nullptr;
         psTre = psTre->psNextSibling)
    {
        if (psTre->eNodeType != QXT_Element ||
            strcmp(psTre->pszValue, "tre") != 0)
            continue;
        const char *pszName = QOXGetXMLValue(psTre, "name", nullptr);
        if (pszName == nullptr)
            continue;
        if (pszSpecificTREName != nullptr)
        {
            if (strcmp(pszName, pszSpecificTREName) != 0)
                continue;
        }
        else if (QOXGetXMLValue(psTre, "md_prefix", nullptr) == nullptr)
        {
            continue;
        }
        int nSize = 0;
        if (psFile != nullptr)
        {
            const char *pachTRE = NITFFindTRE(
                psFile->pachTRE, psFile->nTREBytes, pszName, &nSize);
            if (pachTRE != nullptr)
                papszMD = NITFReadOneTREMetadata(papszMD, pszName, pachTRE,
                                                 nSize, psTre);
        }
        if (psImage != nullptr)
        {
            const char *pachTRE = NITFFindTRE(
                psImage->pachTRE, psImage->nTREBytes, pszName, &nSize);
            if (pachTRE != nullptr)
                papszMD = NITFReadOneTREMetadata(papszMD, pszName, pachTRE,
                                                 nSize, psTre);
        }
        if (pszSpecificTREName != nullptr)
            break;
    }
    return papszMD;
}

QOXXMLNode *NITFTREToXML(NITFFileHandle *psFile, const char *pszTREName,
                         const char *pachTRE, int nTRESize)
{
    VALIDATE_POINTER1(psFile, "NITFTREToXML", nullptr);
    VALIDATE_POINTER1(pszTREName, "NITFTREToXML", nullptr);
    QOXXMLNode *psDoc = NITFLoadSpecDocument(psFile);
    QOXXMLNode *psTres = psDoc ? QOXGetXMLNode(psDoc, "=root.tres") : nullptr;
    if (psDoc != nullptr && psTres == nullptr)
        QOXDebug("NITF", "Cannot find <root><tres> root element");
    QOXXMLNode *psTreNode = FindNamedChild(psTres, "tre", pszTREName);
    if (psTreNode == nullptr)
    {
        if (!STARTS_WITH_CI(pszTREName, "RPF") &&
            strcmp(pszTREName, "XXXXXX") != 0)
            QOXDebug("NITF", "Cannot find definition of TRE %s in %s",
                     pszTREName, NITF_SPEC_FILE);
        return nullptr;
    }
    if (!TRESizeOK(psTreNode, pszTREName, nTRESize))
        return nullptr;
    QOXXMLNode *psOut = QOXCreateXMLNode(nullptr, QXT_Element, "tre");
    QOXAddXMLAttributeAndValue(psOut, "name", pszTREName);
    TREItems oItems;
    TREDecodeContext ctx{oItems, pszTREName,
                         reinterpret_cast<const unsigned char *>(pachTRE),
                         pachTRE ? nTRESize : 0};
    int nOffset = 0;
    DecodeElements(ctx, psOut, psTreNode, nOffset,
                   QOXGetXMLValue(psTreNode, "md_prefix", ""));
    TREFinalChecks(psTreNode, pszTREName, nTRESize, nOffset, ctx.bAbort);
    return psOut;
}

QOXXMLNode *NITFDESUserFieldsToXML(NITFFileHandle *psFile, NITFDESRecord *psDES)
{
    VALIDATE_POINTER1(psFile, "NITFDESUserFieldsToXML", nullptr);
    VALIDATE_POINTER1(psDES, "NITFDESUserFieldsToXML", nullptr);
    const char *pszDESID = QSLFetchNameValue(psDES->papszMetadata, "DESID");
    if (pszDESID == nullptr)
        return nullptr;
    QOXXMLNode *psDoc = NITFLoadSpecDocument(psFile);
    QOXXMLNode *psList =
        psDoc ? QOXGetXMLNode(psDoc, "=root.des_list") : nullptr;
    if (psDoc != nullptr && psList == nullptr)
        QOXDebug("NITF", "Cannot find <root><des_list> root element");
    QOXXMLNode *psDesNode = FindNamedChild(psList, "des", pszDESID);
    if (psDesNode == nullptr)
    {
        QOXDebug("NITF", "Cannot find definition of DES %s in %s", pszDESID,
                 NITF_SPEC_FILE);
        return nullptr;
    }
    QOXXMLNode *psFields = QOXGetXMLNode(psDesNode, "subheader_fields");
    if (psFields == nullptr)
        return nullptr;
    QOXXMLNode *psOut =
        QOXCreateXMLNode(nullptr, QXT_Element, "user_defined_fields");
    TREItems oItems;
    for (char **papszIter = psDES->papszMetadata; papszIter && *papszIter;
         ++papszIter)
        oItems.aosItems.push_back(*papszIter);
    const int nHeaderLen = static_cast<int>(
        psFile->pasSegmentInfo[psDES->iSegment].nSegmentHeaderSize);
    TREDecodeContext ctx{
        oItems, pszDESID,
        reinterpret_cast<const unsigned char *>(psDES->pachHeader), nHeaderLen};
    int nOffset = 200;
    DecodeElements(ctx, psOut, psFields, nOffset, "");
    if (nOffset < nHeaderLen)
        QOXDebug("NITF",
                 "%d remaining bytes at end of %s DES user defined subheader "
                 "fields",
                 nHeaderLen - nOffset, pszDESID);
    return psOut;
}
