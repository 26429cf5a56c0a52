/*
 * json-c numbers written with a chosen number of significant figures.
 *
 * json-c writes a double with "%.17g", which shows the rounding noise of
 * binary fractions (0.1 comes out 0.10000000000000001). The serializer here
 * keeps 17 digits where they are needed to read the value back, but drops
 * to fewer digits when the long form only ends in a run of nines or zeros.
 */
#include "qox_json_double_priv.h"

#include "qox_string.h"

#include <json-c/json.h>
#include <json-c/printbuf.h>

#include <cmath>
#include <cstdint>

namespace
{

/* "%.<nDigits>g" of dfValue, "." as decimal point, whatever its length. */
std::string QOXJSONDoubleFormatG(double dfValue, int nDigits)
{
    char szFormat[32];
    QOXsnprintf(szFormat, sizeof(szFormat), "%%.%dg", nDigits);
    char szBuffer[128];
    const int nLen = QOXsnprintf(szBuffer, sizeof(szBuffer), szFormat, dfValue);
    if (nLen < 0)
        return std::string();
    if (static_cast<size_t>(nLen) < sizeof(szBuffer))
        return std::string(szBuffer, static_cast<size_t>(nLen));
    /* Huge precisions: measure, then format again at full length rather
     * than cutting digits off. */
    std::string osOut(static_cast<size_t>(nLen) + 1, '\0');
    QOXsnprintf(&osOut[0], osOut.size(), szFormat, dfValue);
    osOut.resize(static_cast<size_t>(nLen));
    return osOut;
}

/* A decimal point followed somewhere by six nines or six zeros: the
 * signature of a binary fraction printed with too many digits. */
bool QOXJSONDoubleHasRoundingNoise(const std::string &osText)
{
    const size_t nDot = osText.find('.');
    if (nDot == std::string::npos)
        return false;
    return osText.find("999999", nDot) != std::string::npos ||
           osText.find("000000", nDot) != std::string::npos;
}

}  // namespace

std::string QOXJSONFormatSignificantFigures(double dfValue,
                                            int nSignificantFigures)
{
    if (std::isnan(dfValue))
        return "NaN";
    if (std::isinf(dfValue))
        return dfValue > 0 ? "Infinity" : "-Infinity";

    const int nFigures = nSignificantFigures < 0 ? 17 : nSignificantFigures;
    std::string osText = QOXJSONDoubleFormatG(dfValue, nFigures);
    if (nFigures > 10 && QOXJSONDoubleHasRoundingNoise(osText))
    {
        for (int nFewer = 1; nFewer <= 3; ++nFewer)
        {
            std::string osShorter =
                QOXJSONDoubleFormatG(dfValue, nFigures - nFewer);
            /* Without a decimal point the shorter form may have lost
             * integer digits (1e300 becomes 1e+300): keep looking. */
            if (osShorter.find('.') != std::string::npos &&
                !QOXJSONDoubleHasRoundingNoise(osShorter))
            {
                osText = std::move(osShorter);
                break;
            }
        }
    }
    /* Keep the value a floating-point number for whoever reads it back. */
    if (osText.find('.') == std::string::npos &&
        osText.find('e') == std::string::npos)
        osText += ".0";
    return osText;
}

int SerializeSignificantFigures(struct json_object *poObj, struct printbuf *pb,
                                int /* nLevel */, int /* nFlags */)
{
    try
    {
        const int nFigures = static_cast<int>(
            reinterpret_cast<intptr_t>(json_object_get_userdata(poObj)));
        const std::string osText = QOXJSONFormatSignificantFigures(
            json_object_get_double(poObj), nFigures);
        return printbuf_memappend(pb, osText.data(),
                                  static_cast<int>(osText.size()));
    }
    catch (const std::exception &)
    {
        /* json-c is C: nothing may unwind through it. */
        return -1;
    }
}

struct json_object *
json_object_new_double_with_significant_figures(double dfValue,
                                                int nSignificantFigures)
{
    json_object *poObj = json_object_new_double(dfValue);
    if (poObj != nullptr)
    {
        json_object_set_serializer(
            poObj, SerializeSignificantFigures,
            reinterpret_cast<void *>(static_cast<intptr_t>(nSignificantFigures)),
            nullptr);
    }
    return poObj;
}
