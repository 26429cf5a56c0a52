/*
 * qox_keywordparser.h: reader of the "KEY = value;" headers of satellite
 * products, with groups opened by BEGIN_GROUP or GROUP and closed by any
 * keyword starting with END.
 */
#ifndef QOX_KEYWORDPARSER_H_INCLUDED
#define QOX_KEYWORDPARSER_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

/**
 * Reads a keyword header into a flat name=value list whose names are the
 * dotted paths of the keywords ("GROUP.SUBGROUP.KEY"). Values are kept as
 * written: quotes, parentheses and units included, blanks inside lists
 * removed.
 */
class QOX_DLL QOXKeywordParser
{
  public:
    QOXKeywordParser();
    ~QOXKeywordParser();

    QOXKeywordParser(const QOXKeywordParser &) = delete;
    QOXKeywordParser &operator=(const QOXKeywordParser &) = delete;

    /** Reads the header from the open file and parses it. TRUE when the
     * top-level group was read to its end; FALSE on a syntax error, the
     * keywords read before it staying available. */
    int Ingest(VUQLFILE *fp);

    /** The value stored under the dotted path (compared without case), else
     * pszDefault. Owned by the parser, valid until it is destroyed. */
    const char *GetKeyword(const char *pszPath,
                           const char *pszDefault = nullptr);

    /** The parser's own name=value list, valid until it is destroyed. */
    char **GetAllKeywords()
    {
        return papszKeywordList;
    }

  private:
    char **papszKeywordList = nullptr;
    QOXString osHeaderText{};
    const char *pszHeaderNext = nullptr;

    void SkipWhite();
    bool ReadWord(QOXString &osWord);
    bool ReadPair(QOXString &osName, QOXString &osValue);
    bool ReadGroup(const char *pszPathPrefix, int nRecLevel);
};

#endif /* QOX_KEYWORDPARSER_H_INCLUDED */
