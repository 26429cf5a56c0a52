/*
 * A C program built against the installed library through pkg-config, as
 * C99 with every warning an error: the flat headers must be clean C. It
 * writes and reads the pixels of a MEM dataset and checks that the library
 * finds its support files under the prefix it was installed to.
 *
 * Usage: c_consumer PREFIX
 */
#include "qox_base64.h"
#include "qox_compressor.h"
#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_http.h"
#include "qox_list.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_port.h"
#include "qox_progress.h"
#include "qox_quad_tree.h"
#include "qox_spawn.h"
#include "qox_string.h"
#include "qox_time.h"
#include "qox_virtualmem.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"
#include "voxa.h"
#include "voxa_version.h"
#include "zek_api.h"
#include "zek_core.h"
#include "zek_feature_api.h"
#include "zek_srs_api.h"
#include "zek_style_api.h"

#include <stdio.h>
#include <string.h>

static int Fail(const char *pszWhat)
{
    fprintf(stderr, "c_consumer: %s\n", pszWhat);
    return 1;
}

int main(int argc, char **argv)
{
    enum { W = 7, H = 5 };
    unsigned char abyIn[W * H];
    unsigned char abyOut[W * H];
    VOXADriverH hDriver;
    VOXADatasetH hDS;
    VOXARasterBandH hBand;
    const char *pszPath;
    int i;

    if (argc != 2)
        return Fail("usage: c_consumer PREFIX");

    VOXAAllRegister();
    hDriver = VOXAGetDriverByName("MEM");
    if (hDriver == NULL)
        return Fail("no MEM driver");
    hDS = VOXACreate(hDriver, "", W, H, 1, VDT_Byte, NULL);
    if (hDS == NULL)
        return Fail("MEM dataset not created");
    hBand = VOXAGetRasterBand(hDS, 1);
    for (i = 0; i < W * H; ++i)
        abyIn[i] = (unsigned char)(i * 7 + 3);
    memset(abyOut, 0, sizeof(abyOut));
    if (VOXARasterIO(hBand, VF_Write, 0, 0, W, H, abyIn, W, H, VDT_Byte, 0, 0) != QE_None ||
        VOXARasterIO(hBand, VF_Read, 0, 0, W, H, abyOut, W, H, VDT_Byte, 0, 0) != QE_None)
        return Fail("pixel I/O failed");
    if (memcmp(abyIn, abyOut, sizeof(abyIn)) != 0)
        return Fail("pixels read back differ from those written");
    VOXAClose(hDS);

    /* The installed support files, found from the library's own place. */
    pszPath = QOXFindFile("voxa", "stateplane.csv");
    if (pszPath == NULL)
        return Fail("stateplane.csv not found");
    if (strncmp(pszPath, argv[1], strlen(argv[1])) != 0 ||
        strstr(pszPath, "/share/voxa/stateplane.csv") == NULL)
    {
        fprintf(stderr, "c_consumer: stateplane.csv found at %s\n", pszPath);
        return 1;
    }

    VOXADestroyDriverManager();
    printf("c_consumer: OK\n");
    return 0;
}
