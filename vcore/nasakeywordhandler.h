/*
 * nasakeywordhandler.h: parser of labelled keyword files (the ODL labels of
 * PDS products, ISIS2 and ISIS3 cube labels).
 */
#ifndef NASAKEYWORDHANDLER_H_INCLUDED
#define NASAKEYWORDHANDLER_H_INCLUDED

#include "qox_json.h"
#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <map>
#include <set>
#include <string>

/**
 * Reads a label once and answers through two views: a flat list of
 * "PATH.KEYWORD=value" entries whose values keep their source text, and a
 * JSON tree with typed values that mirrors the OBJECT and GROUP nesting.
 */
class QOX_DLL NASAKeywordHandler
{
  public:
    NASAKeywordHandler();
    ~NASAKeywordHandler();

    NASAKeywordHandler(const NASAKeywordHandler &) = delete;
    NASAKeywordHandler &operator=(const NASAKeywordHandler &) = delete;

    /** Whether quoted words lose their quotes; set before Ingest(). */
    void SetStripSurroundingQuotes(bool bStrip)
    {
        m_bStripSurroundingQuotes = bStrip;
    }

    /** Reads the label from nOffset of the open file and parses it. Non-zero
     * when the label was read to its END; what was parsed before a failure
     * stays available. */
    int Ingest(VUQLFILE *fp, int nOffset);

    /** Value of the first entry of the path (compared without case), else
     * pszDefault; owned by the handler, valid until it is destroyed. */
    const char *GetKeyword(const char *pszPath, const char *pszDefault);
    /** The entries, owned by the handler, valid until it is destroyed. */
    char **GetKeywordList();
    /** A handle sharing the root object (invalid before Ingest()). */
    QOXJSONObject GetJsonObject() const;

  private:
    /* Names already used in one JSON object, to number repeated objects
     * without searching the object. */
    struct MemberNames
    {
        std::set<std::string> oNames{};
        std::map<std::string, int> oNextSuffix{};
    };

    QOXStringList m_aosKeywordList{};
    QOXString m_osHeaderText{};
    size_t m_nCursor = 0;
    QOXJSONObject m_oJSon{};
    bool m_bStripSurroundingQuotes = false;

    const char *Cur() const
    {
        return m_osHeaderText.c_str() + m_nCursor;
    }

    void SkipWhite();
    bool ReadWord(QOXString &osWord, bool bStripSurroundingQuotes = false,
                  bool bParseList = false, bool *pbIsString = nullptr);
    bool ReadPair(QOXString &osName, QOXString &osValue, QOXJSONObject &oCur,
                  MemberNames &oNames);
    bool ReadGroup(const std::string &osPathPrefix, QOXJSONObject &oCur,
                   int nRecLevel);
};

#endif /* NASAKEYWORDHANDLER_H_INCLUDED */
