// What the GCP, spline, RPC and geolocation transformer tests share: an
// error collector, GCP lists, in-memory rasters and the python oracle's
// numbers.
#ifndef VOXA_TESTS_TRANSFORM2_SUPPORT_H_INCLUDED
#define VOXA_TESTS_TRANSFORM2_SUPPORT_H_INCLUDED

#include "common/dataset_ptr.h"
#include "voxa_alg_priv.h"
#include "voxa_mem.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace transform2test
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;

inline bool HasMessage(const ReportCatcher &oCatcher, const std::string &osMsg,
                       QOXErr eClass = QE_Failure)
{
    for (size_t i = 0; i < oCatcher.m_aosMsg.size(); ++i)
        if (oCatcher.m_aeClass[i] == eClass && oCatcher.m_aosMsg[i] == osMsg)
            return true;
    return false;
}

/* GCP records that own their strings until the holder goes. */
class GCPList
{
  public:
    GCPList() = default;
    ~GCPList()
    {
        VOXADeinitGCPs(static_cast<int>(m_asGCPs.size()), m_asGCPs.data());
    }
    GCPList(const GCPList &) = delete;
    GCPList &operator=(const GCPList &) = delete;

    void Add(double dfPixel, double dfLine, double dfX, double dfY)
    {
        VOXA_GCP sGCP;
        VOXAInitGCPs(1, &sGCP);
        sGCP.dfGCPPixel = dfPixel;
        sGCP.dfGCPLine = dfLine;
        sGCP.dfGCPX = dfX;
        sGCP.dfGCPY = dfY;
        m_asGCPs.push_back(sGCP);
    }
    int Count() const
    {
        return static_cast<int>(m_asGCPs.size());
    }
    const VOXA_GCP *Get() const
    {
        return m_asGCPs.data();
    }
    VOXA_GCP &operator[](size_t i)
    {
        return m_asGCPs[i];
    }
    /* "[(pixel, line, X, Y), ...]" for the oracle scripts. */
    std::string ToPython() const
    {
        std::string os = "[";
        for (const auto &g : m_asGCPs)
        {
            char szBuf[128];
            QOXsnprintf(szBuf, sizeof(szBuf), "(%.17g,%.17g,%.17g,%.17g),",
                        g.dfGCPPixel, g.dfGCPLine, g.dfGCPX, g.dfGCPY);
            os += szBuf;
        }
        return os + "]";
    }

  private:
    std::vector<VOXA_GCP> m_asGCPs{};
};

/* A reproducible sequence in [0, 1). */
class Sequence
{
  public:
    explicit Sequence(unsigned nSeed) : m_nState(nSeed)
    {
    }
    double Next()
    {
        m_nState = m_nState * 1103515245u + 12345u;
        return static_cast<double>((m_nState >> 8) & 0xFFFFFF) / 16777216.0;
    }

  private:
    unsigned m_nState;
};

struct TransformerDeleter
{
    void operator()(void *p) const
    {
        VOXADestroyTransformer(p);
    }
};
using TransformerHolder = std::unique_ptr<void, TransformerDeleter>;

using DatasetHolder = voxatest::DatasetPtr;

/* Runs the oracle script and reads the whitespace-separated numbers it
 * prints. */
inline std::vector<double> RunOracle(const std::string &osScript)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::vector<double> adf;
    char **papszTokens = QSLTokenizeString2(osOut.c_str(), " \n\r\t", 0);
    for (int i = 0; papszTokens != nullptr && papszTokens[i] != nullptr; ++i)
        adf.push_back(QOXAtof(papszTokens[i]));
    QSLDestroy(papszTokens);
    return adf;
}

/* Serialises a transformer and rebuilds it from its XML text. */
inline void *RoundTrip(VOXATransformerFunc pfn, void *pArg,
                       std::string *posXML = nullptr)
{
    QOXXMLNode *psTree = VOXASerializeTransformer(pfn, pArg);
    if (psTree == nullptr)
        return nullptr;
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    if (posXML != nullptr)
        *posXML = pszXML;
    QOXXMLNode *psBack = QOXParseXMLString(pszXML);
    QOXFree(pszXML);
    VOXATransformerFunc pfnBack = nullptr;
    void *pBack = nullptr;
    VOXADeserializeTransformer(psBack, &pfnBack, &pBack);
    QOXDestroyXMLNode(psBack);
    EXPECT_EQ(pfnBack, pfn);
    return pBack;
}

}  // namespace transform2test

#endif
