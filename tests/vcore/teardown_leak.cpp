// A program that leaves datasets open and returns: the library's teardown
// at process exit closes them, so that a leak checker finds nothing. With
// the argument "explicit" the program tears the library down itself first;
// the teardown at exit must then do nothing.
#include "voxa.h"
#include "zek_api.h"
#include "zek_feature_api.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    VOXAAllRegister();

    VOXADatasetH hRaster = VOXACreate(VOXAGetDriverByName("MEM"), "left-open-raster",
                                      64, 32, 2, VDT_Byte, nullptr);
    if (hRaster == nullptr)
        return 1;
    // Blocks in the cache, some of them dirty.
    VOXAFillRaster(VOXAGetRasterBand(hRaster, 1), 7, 0);
    unsigned char abyLine[64] = {};
    if (VOXARasterIO(VOXAGetRasterBand(hRaster, 2), VF_Read, 0, 3, 64, 1,
                     abyLine, 64, 1, VDT_Byte, 0, 0) != QE_None)
        return 1;

    VOXADatasetH hVector = VOXACreate(VOXAGetDriverByName("Memory"),
                                      "left-open-vector", 0, 0, 0,
                                      VDT_Unknown, nullptr);
    if (hVector == nullptr)
        return 1;
    ZEKLayerH hLayer =
        VOXADatasetCreateLayer(hVector, "points", nullptr, wkbPoint, nullptr);
    if (hLayer == nullptr)
        return 1;
    ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
    char szWKT[] = "POINT (1 2)";
    char *pszWKT = szWKT;
    ZEKGeometryH hGeom = nullptr;
    ZEK_G_CreateFromWkt(&pszWKT, nullptr, &hGeom);
    ZEK_F_SetGeometry(hFeat, hGeom);
    ZEK_G_DestroyGeometry(hGeom);
    const ZEKErrorCode eErr = ZEK_L_CreateFeature(hLayer, hFeat);
    ZEK_F_Destroy(hFeat);
    if (eErr != ZEKERR_NONE)
        return 1;

    if (argc > 1 && strcmp(argv[1], "explicit") == 0)
        VOXADestroy();

    fprintf(stderr, "main returns\n");
    return 0;
}
