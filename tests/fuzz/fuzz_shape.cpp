// libFuzzer target for the shapefile driver: the input is split into a
// ".shp", a ".shx" and a ".dbf" in /vuqmem/ (two little-endian 32-bit
// lengths, then the three files one after the other), which are opened
// through the open road and read every way a reader would: sequentially
// with and without filters, by FID, counted and measured.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
uint32_t ReadLength(const uint8_t *pabyData)
{
    uint32_t nValue;
    memcpy(&nValue, pabyData, 4);
    QOX_LSBPTR32(&nValue);
    return nValue;
}

void PutFile(const char *pszName, const uint8_t *pabyData, size_t nSize)
{
    VUQLFILE *fp = VUQFileFromMemBuffer(
        pszName, const_cast<unsigned char *>(pabyData), nSize, FALSE);
    if (fp != nullptr)
        VUQFCloseL(fp);
}

void ReadAll(ZEKLayer *poLayer)
{
    int nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 1000)
            break;
    }
    ZEKEnvelope sEnv;
    poLayer->GetExtent(&sEnv, TRUE);
    poLayer->GetFeatureCount(TRUE);
    for (VIntBig nFID : {VIntBig(-1), VIntBig(0), VIntBig(1), VIntBig(3)})
        delete poLayer->GetFeature(nFID);
    poLayer->SetSpatialFilterRect(-10, -10, 10, 10);
    poLayer->GetFeatureCount(TRUE);
    nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 1000)
            break;
    }
    poLayer->SetSpatialFilter(nullptr);
    if (poLayer->GetLayerDefn()->GetFieldCount() > 0 &&
        poLayer->SetAttributeFilter("1 = 1") == ZEKERR_NONE)
    {
        poLayer->GetFeatureCount(TRUE);
        poLayer->SetAttributeFilter(nullptr);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 8)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKShape();

    size_t nSHP = ReadLength(pabyData);
    size_t nSHX = ReadLength(pabyData + 4);
    const uint8_t *pabyRest = pabyData + 8;
    size_t nRest = nSize - 8;
    if (nSHP > nRest)
        nSHP = nRest;
    if (nSHX > nRest - nSHP)
        nSHX = nRest - nSHP;
    const size_t nDBF = nRest - nSHP - nSHX;

    PutFile("/vuqmem/fuzz_shape/f.shp", pabyRest, nSHP);
    PutFile("/vuqmem/fuzz_shape/f.shx", pabyRest + nSHP, nSHX);
    PutFile("/vuqmem/fuzz_shape/f.dbf", pabyRest + nSHP + nSHX, nDBF);

    const char *const apszDrivers[] = {"ESRI Shapefile", nullptr};
    for (const char *pszName :
         {"/vuqmem/fuzz_shape/f.shp", "/vuqmem/fuzz_shape/f.dbf"})
    {
        VOXADataset *poDS =
            VOXADataset::Open(pszName, VOXA_OF_VECTOR, apszDrivers);
        if (poDS == nullptr)
            continue;
        for (int i = 0; i < poDS->GetLayerCount(); i++)
            ReadAll(poDS->GetLayer(i));
        poDS->ReleaseRef();
    }

    VUQRmdirRecursive("/vuqmem/fuzz_shape");
    QOXPopErrorHandler();
    return 0;
}
