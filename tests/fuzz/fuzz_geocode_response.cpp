// libFuzzer target for the parsers of geocoding answers: bit 0 of the first
// byte asks for the raw text of each candidate, the rest is the answer.
// Every feature of the result layer is read.
#include "qox_error.h"
#include "zek_geocoding_p.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    ZEKLayer *poLayer =
        ZEKGeocodeParseResponse(osText.c_str(), (pabyData[0] & 1) != 0);
    if (poLayer != nullptr)
    {
        for (auto &&poFeature : poLayer)
        {
            for (int i = 0; i < poFeature->GetFieldCount(); ++i)
                poFeature->GetFieldAsString(i);
        }
        ZEKGeocodeFreeResult(reinterpret_cast<ZEKLayerH>(poLayer));
    }
    QOXPopErrorHandler();
    return 0;
}
