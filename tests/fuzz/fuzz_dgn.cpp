// libFuzzer target for the DGN library and driver. The first byte picks the
// options: bit 0 keeps the raw bytes of every element, bit 1 sets a spatial
// filter, bit 2 dumps every element, bit 3 opens the file in update mode.
// The rest is a "/vuqmem/" DGN file: every element is read through the
// library (linkages, extents, stroking, copies), the index walked, and the
// file opened through the driver with every feature read.
#include "../../zek/zeksf_frmts/dgn/dgnlib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void WalkLibrary(const char *pszPath, uint8_t nFlags)
{
    DGNFile hDGN = DGNOpen(pszPath, (nFlags & 8) ? TRUE : FALSE);
    if (hDGN == nullptr)
        return;
    if (nFlags & 1)
        DGNSetOptions(hDGN, DGN_OPT_CAPTURE_RAW);
    if (nFlags & 2)
        DGNSetSpatialFilter(hDGN, -100, -100, 100, 100);

    char *pszDump = nullptr;
    size_t nDump = 0;
    FILE *fpDump = (nFlags & 4) ? open_memstream(&pszDump, &nDump) : nullptr;

    int nGuard = 0;
    DGNCoreRecord *psElement = nullptr;
    while ((psElement = DGNReadElement(hDGN)) != nullptr && nGuard++ < 5000)
    {
        for (int iLink = 0; iLink < 50; iLink++)
        {
            int nType = 0, nEntity = 0, nMSLink = 0, nSize = 0;
            if (DGNGetLinkage(hDGN, psElement, iLink, &nType, &nEntity,
                              &nMSLink, &nSize) == nullptr)
                break;
        }
        DGNGetAssocID(hDGN, psElement);
        int nColor = 0;
        DGNGetShapeFillInfo(hDGN, psElement, &nColor);
        DGNLookupColor(hDGN, psElement->color, nullptr, nullptr, nullptr);
        DGNCoord sMin, sMax;
        DGNGetElementExtents(hDGN, psElement, &sMin, &sMax);
        if (psElement->record_kind == DGNRK_ARC)
        {
            std::vector<DGNCoord> asPoints(90);
            DGNStrokeArc(hDGN, reinterpret_cast<DGNArcRecord *>(psElement), 90,
                         asPoints.data());
        }
        else if (psElement->record_kind == DGNRK_MULTIPOINT)
        {
            auto *psPoints = reinterpret_cast<DGNPointsRecord *>(psElement);
            const int nPoints = psPoints->vertex_count * 5;
            std::vector<DGNCoord> asPoints(nPoints > 0 ? nPoints : 1);
            DGNStrokeCurve(hDGN, psPoints, nPoints, asPoints.data());
        }
        DGNCoreRecord *psClone = DGNCloneElement(hDGN, hDGN, psElement);
        DGNFreeElement(hDGN, psClone);
        if (fpDump != nullptr)
            DGNDumpElement(hDGN, psElement, fpDump);
        DGNFreeElement(hDGN, psElement);
    }
    DGNFreeElement(hDGN, psElement);
    if (fpDump != nullptr)
    {
        fclose(fpDump);
        free(pszDump);
    }

    int nCount = 0;
    DGNGetElementIndex(hDGN, &nCount);
    double adfExtents[6];
    DGNGetExtents(hDGN, adfExtents);
    if (nCount > 0 && DGNGotoElement(hDGN, nCount / 2))
        DGNFreeElement(hDGN, DGNReadElement(hDGN));
    DGNClose(hDGN);
}

void WalkDriver(const char *pszPath)
{
    const char *const apszDrivers[] = {"DGN", nullptr};
    VOXADataset *poDS = VOXADataset::Open(pszPath, VOXA_OF_VECTOR,
                                          apszDrivers, nullptr);
    if (poDS == nullptr)
        return;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
    {
        ZEKLayer *poLayer = poDS->GetLayer(i);
        int nGuard = 0;
        for (auto &&poFeature : poLayer)
        {
            (void)poFeature;
            if (++nGuard > 5000)
                break;
        }
        poLayer->GetFeatureCount(TRUE);
        for (VIntBig nFID : {VIntBig(0), VIntBig(1), VIntBig(2), VIntBig(7)})
            delete poLayer->GetFeature(nFID);
        poLayer->SetSpatialFilterRect(-10, -10, 10, 10);
        nGuard = 0;
        for (auto &&poFeature : poLayer)
        {
            (void)poFeature;
            if (++nGuard > 5000)
                break;
        }
        poLayer->SetSpatialFilter(nullptr);
        ZEKEnvelope sEnv;
        poLayer->GetExtent(&sEnv, TRUE);
    }
    poDS->ReleaseRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKDGN();

    const uint8_t nFlags = pabyData[0];
    const char *pszPath = "/vuqmem/fuzz_dgn/in.dgn";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    if (fp != nullptr)
    {
        VUQFWriteL(pabyData + 1, 1, nSize - 1, fp);
        VUQFCloseL(fp);
    }
    WalkLibrary(pszPath, nFlags);
    WalkDriver(pszPath);

    VUQRmdirRecursive("/vuqmem/fuzz_dgn");
    QOXPopErrorHandler();
    return 0;
}
