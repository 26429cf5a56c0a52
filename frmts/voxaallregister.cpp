/*
 * voxaallregister.cpp: registration of every built-in driver, in the order
 * that decides which driver gets the first chance at a file.
 *
 * Plug-ins come first, so that one may take the place of a built-in driver
 * of the same name (a registration function does nothing when its name is
 * already registered). Then the raster drivers, the network-model drivers,
 * the vector drivers, the raw formats recognised by a companion header file
 * (last, so that formats with a header of their own are tried first), Zarr
 * and the Python plug-ins. A driver adds its call at its place in that
 * order when it lands.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"
#include "voxa_frmts.h"

void QOX_STDCALL VOXAAllRegister()
{
    VOXAFlatCallVoid("VOXAAllRegister",
                     []
                     {
                         VOXADriverManager *poDM = GetVOXADriverManager();

                         poDM->AutoLoadDrivers();

                         /* Raster drivers. */
                         VOXARegister_VRT();
                         VOXARegister_Derived();
                         VOXARegister_GTiff();
                         VOXARegister_COG();
                         VOXARegister_NITF();
                         VOXARegister_RPFTOC();
                         VOXARegister_ECRGTOC();
                         VOXARegister_HFA();
                         VOXARegister_PNG();
                         VOXARegister_JPEG();
                         VOXARegister_MEM();
                         VOXARegister_GIF();
                         VOXARegister_BIGGIF();
                         VOXARegister_PCRaster();
                         VOXARegister_MBTiles();
                         VOXARegister_PNM();
                         VOXARegister_DOQ1();
                         VOXARegister_DOQ2();
                         VOXARegister_PAux();
                         VOXARegister_MFF();
                         VOXARegister_HKV();
                         VOXARegister_GSC();
                         VOXARegister_FAST();
                         VOXARegister_BT();
                         VOXARegister_LAN();
                         VOXARegister_CPG();
                         VOXARegister_NDF();
                         VOXARegister_EIR();
                         VOXARegister_DIPEx();
                         VOXARegister_LCP();
                         VOXARegister_GTX();
                         VOXARegister_LOSLAS();
                         VOXARegister_NTv2();
                         VOXARegister_CTable2();
                         VOXARegister_ACE2();
                         VOXARegister_SNODAS();
                         VOXARegister_KRO();
                         VOXARegister_ROIPAC();
                         VOXARegister_RRASTER();
                         VOXARegister_BYN();
                         VOXARegister_RIK();
                         VOXARegister_SIGDEM();
                         VOXARegister_STACIT();

                         /* Network-model drivers. */

                         /* Vector drivers. */
                         RegisterZEKShape();
                         RegisterZEKTAB();
                         RegisterZEKDGN();
                         RegisterZEKVRT();
                         RegisterZEKMEM();
                         RegisterZEKGML();
                         RegisterZEKKML();
                         RegisterZEKGeoJSON();
                         RegisterZEKGeoJSONSeq();
                         RegisterZEKESRIJSON();
                         RegisterZEKTopoJSON();
                         RegisterZEKGeoPackage();
                         RegisterZEKSQLite();
                         RegisterZEKZazoRuzoZER();
                         RegisterZEKGeoRSS();
                         RegisterZEKJML();
                         RegisterZEKAVCBin();
                         RegisterZEKAVCE00();

                         /* Raw formats probed through a companion header. */
                         VOXARegister_GenBin();
                         VOXARegister_ENVI();
                         VOXARegister_EHdr();
                         VOXARegister_ISCE();

                         /* Zarr and the Python plug-ins. */
                         /* ---- Python plug-ins [python] ---- */
                         VOXADriverManager::AutoLoadPythonDrivers();
                         /* ---- end of Python plug-ins [python] ---- */

                         poDM->AutoSkipDrivers();
                         poDM->ReorderDrivers();
                     });
}

void ZEKRegisterAll()
{
    VOXAAllRegister();
}
