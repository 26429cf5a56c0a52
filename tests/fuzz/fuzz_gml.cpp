// libFuzzer target for the GML driver: the input, after one leading byte
// that picks options, is a GML document written to "/vuqmem/" and opened
// through the open road with the GML driver only; every layer is read
// through, counted and measured, and the layers are read in turn so that
// the shared reader is rewound and filtered.
//   bit 0: READ_MODE=INTERLEAVED_LAYERS       bit 1: EMPTY_AS_NULL=NO
//   bit 2: GML_ATTRIBUTES_TO_ZEK_FIELDS=YES   bit 3: GML_FETCH_ALL_GEOMETRIES
//   bit 4: GML_SKIP_CORRUPTED_FEATURES        bit 5: CONSIDER_EPSG_AS_URN=YES
//   bit 6: GML_SRS_DIMENSION_IF_MISSING=3     bit 7: SELECT ValidateSchema()
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
constexpr const char *kPath = "/vuqmem/fuzz_gml/doc.gml";

void ReadAll(ZEKLayer *poLayer)
{
    int nGuard = 0;
    for (ZEKFeature *poFeature = poLayer->GetNextFeature();
         poFeature != nullptr && nGuard < 1000;
         poFeature = poLayer->GetNextFeature(), nGuard++)
        delete poFeature;
    ZEKEnvelope sEnvelope;
    poLayer->GetExtent(&sEnvelope, TRUE);
    poLayer->GetFeatureCount(TRUE);
    poLayer->ResetReading();
    delete poLayer->GetNextFeature();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKGML();

    const uint8_t nFlags = pabyData[0];
    VUQLFILE *fp = VUQFileFromMemBuffer(
        kPath, const_cast<unsigned char *>(pabyData + 1), nSize - 1, FALSE);
    if (fp != nullptr)
        VUQFCloseL(fp);

    QOXSetThreadLocalConfigOption("GML_FETCH_ALL_GEOMETRIES",
                                  (nFlags & 8) ? "YES" : nullptr);
    QOXSetThreadLocalConfigOption("GML_SKIP_CORRUPTED_FEATURES",
                                  (nFlags & 16) ? "YES" : nullptr);
    QOXSetThreadLocalConfigOption("GML_SRS_DIMENSION_IF_MISSING",
                                  (nFlags & 64) ? "3" : nullptr);

    std::vector<const char *> apszOptions;
    if (nFlags & 1)
        apszOptions.push_back("READ_MODE=INTERLEAVED_LAYERS");
    if (nFlags & 2)
        apszOptions.push_back("EMPTY_AS_NULL=NO");
    if (nFlags & 4)
        apszOptions.push_back("GML_ATTRIBUTES_TO_ZEK_FIELDS=YES");
    if (nFlags & 32)
        apszOptions.push_back("CONSIDER_EPSG_AS_URN=YES");
    apszOptions.push_back(nullptr);

    const char *const apszDrivers[] = {"GML", nullptr};
    VOXADatasetH hDS = VOXAOpenEx(kPath, VOXA_OF_VECTOR, apszDrivers,
                                  apszOptions.data(), nullptr);
    if (hDS != nullptr)
    {
        VOXADataset *poDS = VOXADataset::FromHandle(hDS);
        const int nLayers = poDS->GetLayerCount();
        for (int i = 0; i < nLayers && i < 16; i++)
            ReadAll(poDS->GetLayer(i));
        /* Layers read in turn share the reader. */
        for (int i = 0; i < nLayers && i < 16; i++)
            delete poDS->GetLayer(i)->GetNextFeature();
        if (nFlags & 128)
        {
            ZEKLayer *poResult = poDS->ExecuteSQL("SELECT ValidateSchema()",
                                                  nullptr, nullptr);
            if (poResult != nullptr)
            {
                delete poResult->GetNextFeature();
                poDS->ReleaseResultSet(poResult);
            }
        }
        VOXAClose(hDS);
    }
    VUQUnlink(kPath);
    // A scan writes the classes it found beside the document; the next input
    // must be scanned afresh.
    VUQUnlink(QOXResetExtension(kPath, "gfs"));
    QOXSetThreadLocalConfigOption("GML_FETCH_ALL_GEOMETRIES", nullptr);
    QOXSetThreadLocalConfigOption("GML_SKIP_CORRUPTED_FEATURES", nullptr);
    QOXSetThreadLocalConfigOption("GML_SRS_DIMENSION_IF_MISSING", nullptr);
    QOXPopErrorHandler();
    return 0;
}
