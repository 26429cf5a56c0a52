// Small helpers shared by the XML tree and XML text tests.
#ifndef TEST_QOX_MINIXML_HELPERS_H_INCLUDED
#define TEST_QOX_MINIXML_HELPERS_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"

#include <string>
#include <vector>

namespace qox_minixml_test
{

// Compact one-line picture of a chain of nodes: E(name){...}, A(name=value),
// T(text), C(comment), L(literal); braces only around non-empty children.
// With bAsOracle, processing instructions and literals are left out, as the
// independent parsers report them differently.
inline void DumpChain(const QOXXMLNode *psNode, std::string &osOut,
                      bool bAsOracle = false)
{
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
    {
        switch (psNode->eNodeType)
        {
            case QXT_Element:
            {
                if (bAsOracle && psNode->pszValue[0] == '?')
                    break;
                osOut += "E(";
                osOut += psNode->pszValue;
                osOut += ")";
                std::string osInner;
                DumpChain(psNode->psFirstChild, osInner, bAsOracle);
                if (!osInner.empty())
                    osOut += "{" + osInner + "}";
                break;
            }
            case QXT_Attribute:
                osOut += "A(";
                osOut += psNode->pszValue;
                osOut += "=";
                if (psNode->psFirstChild != nullptr)
                    osOut += psNode->psFirstChild->pszValue;
                osOut += ")";
                break;
            case QXT_Text:
                osOut += "T(";
                osOut += psNode->pszValue;
                osOut += ")";
                break;
            case QXT_Comment:
                osOut += "C(";
                osOut += psNode->pszValue;
                osOut += ")";
                break;
            case QXT_Literal:
                if (bAsOracle)
                    break;
                osOut += "L(";
                osOut += psNode->pszValue;
                osOut += ")";
                break;
        }
    }
}

inline std::string Dump(const QOXXMLNode *psNode, bool bAsOracle = false)
{
    std::string os;
    DumpChain(psNode, os, bAsOracle);
    return os;
}

// Text form of a tree, freed here.
inline std::string Serialize(const QOXXMLNode *psNode)
{
    char *psz = QOXSerializeXMLTree(psNode);
    std::string os(psz != nullptr ? psz : "<null>");
    VUQFree(psz);
    return os;
}

// Collects the reports of the calling thread while it lives.
class Reports
{
  public:
    Reports()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Reports()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;

    const std::vector<QOXErrorHandlerAccumulatorStruct> &All() const
    {
        return m_aoErrors;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

}  // namespace qox_minixml_test

#endif
