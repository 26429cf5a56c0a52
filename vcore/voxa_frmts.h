/*
 * voxa_frmts.h: the registration functions of the built-in drivers.
 *
 * Each driver adds its function here when it lands; VOXAAllRegister calls
 * them in the library's fixed order.
 */
#ifndef VOXA_FRMTS_H_INCLUDED
#define VOXA_FRMTS_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** Registers the "MEM" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_MEM(void);

/* ---- in-memory vector driver ---- */
/** Registers the "Memory" vector driver once. */
void QOX_DLL RegisterZEKMEM(void);
/* ---- end in-memory vector driver ---- */

/* ---- virtual raster driver ---- */
/** Registers the "VRT" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_VRT(void);
/* ---- end virtual raster driver ---- */

/* ---- derived-dataset driver ---- */
/** Registers the "DERIVED" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_Derived(void);
/* ---- end derived-dataset driver ---- */

/* ---- GeoTIFF driver ---- */
/** Registers the "GTiff" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_GTiff(void);
/* ---- end GeoTIFF driver ---- */

/* ---- cloud-optimised GeoTIFF driver ---- */
/** Registers the "COG" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_COG(void);
/* ---- end cloud-optimised GeoTIFF driver ---- */

/* ---- NITF driver ---- */
/** Registers the "NITF" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_NITF(void);
/* ---- end NITF driver ---- */

/* ---- RPF table-of-contents driver ---- */
/** Registers the "RPFTOC" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_RPFTOC(void);
/* ---- end RPF table-of-contents driver ---- */

/* ---- ECRG table-of-contents driver ---- */
/** Registers the "ECRGTOC" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_ECRGTOC(void);
/* ---- end ECRG table-of-contents driver ---- */

/* ---- Erdas Imagine driver ---- */
/** Registers the "HFA" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_HFA(void);
/* ---- end Erdas Imagine driver ---- */

/* ---- PNG and JPEG drivers ---- */
/** Registers the "PNG" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_PNG(void);
/** Registers the "JPEG" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_JPEG(void);
/* ---- end PNG and JPEG drivers ---- */

/* ---- GIF drivers ---- */
/** Registers the "GIF" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_GIF(void);
/** Registers the "BIGGIF" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_BIGGIF(void);
/* ---- end GIF drivers ---- */

/* ---- PCRaster driver ---- */
/** Registers the "PCRaster" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_PCRaster(void);
/* ---- end PCRaster driver ---- */

/* ---- STAC item collection driver ---- */
/** Registers the "STACIT" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_STACIT(void);
/* ---- end STAC item collection driver ---- */

/* ---- MBTiles driver ---- */
/** Registers the "MBTiles" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_MBTiles(void);
/* ---- end MBTiles driver ---- */

/* ---- labelled raw drivers: PCI, Vexcel and R rasters ---- */
/** Registers the "PAux" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_PAux(void);
/** Registers the "MFF" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_MFF(void);
/** Registers the "MFF2" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_HKV(void);
/** Registers the "RRASTER" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_RRASTER(void);
/* ---- end labelled raw drivers ---- */

/* ---- raw drivers, outer ring I ---- */
/** Registers the "BT" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_BT(void);
/** Registers the "EIR" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_EIR(void);
/** Registers the "ACE2" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_ACE2(void);
/** Registers the "SNODAS" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_SNODAS(void);
/** Registers the "ROI_PAC" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_ROIPAC(void);
/** Registers the "LCP" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_LCP(void);
/* ---- end raw drivers, outer ring I ---- */

/* ---- grid-shift and geoid grid drivers ---- */
/** Registers the "GTX" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_GTX(void);
/** Registers the "LOSLAS" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_LOSLAS(void);
/** Registers the "NTv2" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_NTv2(void);
/** Registers the "CTable2" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_CTable2(void);
/** Registers the "BYN" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_BYN(void);
/* ---- end grid-shift and geoid grid drivers ---- */

/* ---- small fixed-header raw drivers ---- */
/** Registers the "PNM" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_PNM(void);
/** Registers the "KRO" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_KRO(void);
/** Registers the "DIPEx" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_DIPEx(void);
/** Registers the "GSC" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_GSC(void);
/** Registers the "LAN" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_LAN(void);
/** Registers the "NDF" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_NDF(void);
/** Registers the "FAST" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_FAST(void);
/** Registers the "DOQ1" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_DOQ1(void);
/** Registers the "DOQ2" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_DOQ2(void);
/** Registers the "CPG" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_CPG(void);
/* ---- end small fixed-header raw drivers ---- */

/* ---- elevation and map grid drivers ---- */
/** Registers the "SIGDEM" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_SIGDEM(void);
/** Registers the read-only "RIK" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_RIK(void);
/* ---- end elevation and map grid drivers ---- */

/* ---- shapefile driver ---- */
/** Registers the "ESRI Shapefile" vector driver once. */
void QOX_DLL RegisterZEKShape(void);
/* ---- end shapefile driver ---- */

/* ---- MapInfo driver ---- */
/** Registers the "MapInfo File" vector driver once. */
void QOX_DLL RegisterZEKTAB(void);
/* ---- end MapInfo driver ---- */

/* ---- DGN driver ---- */
/** Registers the "DGN" vector driver once. */
void QOX_DLL RegisterZEKDGN(void);
/* ---- end DGN driver ---- */

/* ---- Arc/Info coverage drivers ---- */
/** Registers the "AVCBin" vector driver (binary coverages) once. */
void QOX_DLL RegisterZEKAVCBin(void);
/** Registers the "AVCE00" vector driver (E00 exchange files) once. */
void QOX_DLL RegisterZEKAVCE00(void);
/* ---- end Arc/Info coverage drivers ---- */

/* ---- XML-based vector writers ---- */
/** Registers the "KML" vector driver (a writer) once. */
void QOX_DLL RegisterZEKKML(void);
/** Registers the "GeoRSS" vector driver (a writer) once. */
void QOX_DLL RegisterZEKGeoRSS(void);
/** Registers the "JML" vector driver (a writer) once. */
void QOX_DLL RegisterZEKJML(void);
/* ---- end XML-based vector writers ---- */

/* ---- GeoJSON driver ---- */
/** Registers the "GeoJSON" vector driver once. */
void QOX_DLL RegisterZEKGeoJSON(void);
/** Registers the "GeoJSONSeq" vector driver once. */
void QOX_DLL RegisterZEKGeoJSONSeq(void);
/** Registers the read-only "ESRIJSON" vector driver once. */
void QOX_DLL RegisterZEKESRIJSON(void);
/** Registers the read-only "TopoJSON" vector driver once. */
void QOX_DLL RegisterZEKTopoJSON(void);
/* ---- end GeoJSON driver ---- */

/* ---- virtual vector driver ---- */
/** Registers the "ZEK_VRT" vector driver once. */
void QOX_DLL RegisterZEKVRT(void);
/* ---- end virtual vector driver ---- */

/* ---- raw drivers with a companion header ---- */
/** Registers the "GenBin" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_GenBin(void);
/** Registers the "ENVI" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_ENVI(void);
/** Registers the "EHdr" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_EHdr(void);
/** Registers the "ISCE" driver once. */
void QOX_DLL QOX_STDCALL VOXARegister_ISCE(void);
/* ---- end raw drivers with a companion header ---- */

/* ---- GML driver ---- */
/** Registers the "GML" vector driver once. */
void QOX_DLL RegisterZEKGML(void);
/* ---- end GML driver ---- */

/* ---- GeoPackage driver ---- */
/** Registers the "GPKG" driver once. */
void QOX_DLL RegisterZEKGeoPackage(void);
/* ---- end GeoPackage driver ---- */

/* ---- SQLite vector driver ---- */
/** Registers the "SQLite" vector driver once. */
void QOX_DLL RegisterZEKSQLite(void);
/* ---- end SQLite vector driver ---- */

/* ---- file geodatabase driver ---- */
/** Registers the read-only "ZazoRuzoZER" vector driver once. */
void QOX_DLL RegisterZEKZazoRuzoZER(void);
/* ---- end file geodatabase driver ---- */

QOX_C_END

#endif /* VOXA_FRMTS_H_INCLUDED */
