// libFuzzer target for the DXF data source. The first byte picks the
// options: bit 0 opens header-only, bit 1 leaves blocks as references (the
// "blocks" layer), bit 2 includes raw code values, bit 3 turns 3D extensible
// mode on, bit 4 sets DXF_ENCODING to CP1251. The rest is a "/vuqmem/" DXF
// file: it is opened, every table lookup is asked for what was read, the
// ACDSDATA section scanned, the text services run over the header values
// and the entities read again from their start.
#include "../../zek/zeksf_frmts/dxf/zek_dxf.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

void WalkDataSource(ZEKDXFDataSource &oDS)
{
    for (const auto &oHeader : oDS.oHeaderVars)
    {
        oDS.GetHeaderVariable(oHeader.first.c_str(), "");
        DXFUnescapeText(oHeader.second.c_str(), oDS.GetEncoding(), false);
        DXFUnescapeText(oHeader.second.c_str(), oDS.GetEncoding(), true);
    }
    std::vector<QOXString> aosLayers;
    for (const auto &oLayer : oDS.oLayerProps)
        aosLayers.push_back(oLayer.first);
    for (const auto &osLayer : aosLayers)
    {
        for (const char *pszProp : {"Color", "TrueColor", "Linetype",
                                    "LineWeight", "Hidden", "Exists"})
            oDS.GetLayerProperty(osLayer.c_str(), pszProp);
        oDS.GetLineTypePattern(oDS.GetLayerProperty(osLayer.c_str(),
                                                    "Linetype"));
    }
    for (const auto &oStyle : oDS.oTextStyleProps)
    {
        oDS.HasTextStyle(oStyle.first.c_str());
        for (const char *pszProp : {"Font", "Bold", "Italic", "Width"})
            oDS.GetTextStyleProperty(oStyle.first.c_str(), pszProp, "");
    }
    for (const auto &oHandle : oDS.oTextStyleNameByHandle)
        oDS.GetTextStyleNameForHandle(oHandle.first.c_str());
    for (const auto &oDim : oDS.oDimStyleProps)
    {
        DXFPropertyMap oProps;
        oDS.GetDimStyleProperties(oDim.first.c_str(), oProps);
    }

    const unsigned char *pabyData = nullptr;
    oDS.GetAcDsEntityData("1", &pabyData);
    for (const auto &oEntry : oDS.oAcDsEntityData)
        oDS.GetAcDsEntityData(oEntry.first.c_str(), &pabyData);

    for (int iLayer = 0; iLayer < oDS.GetLayerCount(); iLayer++)
    {
        ZEKLayer *poLayer = oDS.GetLayer(iLayer);
        poLayer->ResetReading();
        ZEKFeature::DestroyFeature(poLayer->GetNextFeature());
    }
    // The entities, group by group, through one push-back.
    char szBuf[257];
    for (int i = 0; i < 2000; i++)
    {
        const int nCode = oDS.oReader.ReadValue(szBuf, sizeof(szBuf));
        if (nCode < 0)
            break;
        if (i % 7 == 0)
        {
            oDS.oReader.UnreadValue();
            oDS.oReader.ReadValue(szBuf, sizeof(szBuf));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);

    const uint8_t nFlags = pabyData[0];
    QOXSetThreadLocalConfigOption("DXF_INLINE_BLOCKS",
                                  (nFlags & 2) ? "FALSE" : nullptr);
    QOXSetThreadLocalConfigOption("DXF_INCLUDE_RAW_CODE_VALUES",
                                  (nFlags & 4) ? "TRUE" : nullptr);
    QOXSetThreadLocalConfigOption("DXF_3D_EXTENSIBLE_MODE",
                                  (nFlags & 8) ? "TRUE" : nullptr);
    QOXSetThreadLocalConfigOption("DXF_ENCODING",
                                  (nFlags & 16) ? "CP1251" : nullptr);

    const char *pszPath = "/vuqmem/fuzz_dxf/in.dxf";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    if (fp != nullptr)
    {
        VUQFWriteL(pabyData + 1, 1, nSize - 1, fp);
        VUQFCloseL(fp);
    }
    {
        std::unique_ptr<ZEKDXFDataSource> poDS(new ZEKDXFDataSource());
        if (poDS->Open(pszPath, (nFlags & 1) != 0))
            WalkDataSource(*poDS);
    }

    QOXSetThreadLocalConfigOption("DXF_INLINE_BLOCKS", nullptr);
    QOXSetThreadLocalConfigOption("DXF_INCLUDE_RAW_CODE_VALUES", nullptr);
    QOXSetThreadLocalConfigOption("DXF_3D_EXTENSIBLE_MODE", nullptr);
    QOXSetThreadLocalConfigOption("DXF_ENCODING", nullptr);
    VUQRmdirRecursive("/vuqmem/fuzz_dxf");
    QOXPopErrorHandler();
    return 0;
}
