/*
 * swq_text_p.h: the locale-independent, ASCII-only text comparisons that the
 * SQL operators and the compiled filter plans share, so that both give the
 * same answer for the same operands.
 */
#ifndef SWQ_TEXT_P_H_INCLUDED
#define SWQ_TEXT_P_H_INCLUDED

#include <cstddef>

namespace swq_text
{

inline char AsciiLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

/* Case-insensitive ordering: ASCII letters folded to lower case, bytes
 * compared as unsigned, whatever the process locale. */
inline int CompareCI(const char *pszA, const char *pszB)
{
    for (;; pszA++, pszB++)
    {
        const unsigned char chA = static_cast<unsigned char>(AsciiLower(*pszA));
        const unsigned char chB = static_cast<unsigned char>(AsciiLower(*pszB));
        if (chA != chB)
            return chA < chB ? -1 : 1;
        if (chA == 0)
            return 0;
    }
}

/* Whether the first nLen characters agree ignoring ASCII case (a shorter
 * common text ending at the same place counts as equal). */
inline bool EqualNCI(const char *pszA, const char *pszB, size_t nLen)
{
    for (size_t i = 0; i < nLen; i++)
    {
        if (AsciiLower(pszA[i]) != AsciiLower(pszB[i]))
            return false;
        if (pszA[i] == '\0')
            return true;
    }
    return true;
}

}  // namespace swq_text

#endif
