/*
 * gtiffregister.cpp: the "GTiff" driver in the registry, and the bindings
 * of libtiff and libgeotiff that the driver installs once per process:
 * private tags, message handlers, the GeoKey error callback.
 */
#include "gt_overview.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_frmts.h"

#include <geotiff.h>
#include <xtiffio.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace
{

TIFFExtendProc pfnParentExtender = nullptr;

void GTiffTagExtender(TIFF *tif)
{
    static const TIFFFieldInfo asFieldInfo[] = {
        {42112, -1, -1, TIFF_ASCII, FIELD_CUSTOM, TRUE, FALSE,
         const_cast<char *>("VOXAMetadata")},
        {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, TRUE, FALSE,
         const_cast<char *>("VOXANoDataValue")},
        {50844, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, TRUE, TRUE,
         const_cast<char *>("RPCCoefficient")},
        {50908, -1, -1, TIFF_ASCII, FIELD_CUSTOM, TRUE, FALSE,
         const_cast<char *>("TIFF_RSID")},
        {50909, -3, -3, TIFF_BYTE, FIELD_CUSTOM, TRUE, TRUE,
         const_cast<char *>("GEO_METADATA")},
    };
    if (pfnParentExtender != nullptr)
        pfnParentExtender(tif);
    TIFFMergeFieldInfo(tif, asFieldInfo,
                       sizeof(asFieldInfo) / sizeof(asFieldInfo[0]));
}

/* Applies the per-thread counter; false when the message is dropped. */
bool CountLibtiffMessage()
{
    int &nCounter = GTiffGetThreadLocalLibtiffError();
    if (nCounter > 0)
    {
        ++nCounter;
        if (nCounter > 10)
            return false;
    }
    return true;
}

std::string ModuleFormat(const char *pszModule, const char *pszFmt)
{
    std::string osFmt;
    for (const char *p = pszModule ? pszModule : ""; *p; ++p)
    {
        osFmt += *p;
        if (*p == '%')
            osFmt += '%';
    }
    osFmt += ':';
    osFmt += pszFmt;
    return osFmt;
}

void GTiffWarningHandler(const char *pszModule, const char *pszFmt,
                         va_list ap)
{
    if (!CountLibtiffMessage())
        return;
    if (strstr(pszFmt, "nknown field") != nullptr)
        return;
    const std::string osFmt = ModuleFormat(pszModule, pszFmt);
    if (strstr(pszFmt, "does not end in null byte") != nullptr)
    {
        QOXString osMsg;
        osMsg.vPrintf(osFmt.c_str(), ap);
        QOXDebug("GTiff", "%s", osMsg.c_str());
    }
    else
    {
        QOXErrorV(QE_Warning, QOXE_Generic, osFmt.c_str(), ap);
    }
}

void GTiffErrorHandler(const char *pszModule, const char *pszFmt, va_list ap)
{
    if (!CountLibtiffMessage())
        return;
    if (strcmp(pszFmt, "Maximum TIFF file size exceeded") == 0)
    {
        pszFmt = GTIFFIsWritingExternalOverviews()
                     ? "Maximum TIFF file size exceeded. Use --config "
                       "BIGTIFF_OVERVIEW YES configuration option."
                     : "Maximum TIFF file size exceeded. Use BIGTIFF=YES "
                       "creation option.";
    }
    const std::string osFmt = ModuleFormat(pszModule, pszFmt);
    QOXErrorV(QE_Failure, QOXE_Generic, osFmt.c_str(), ap);
}

void UnloadGTiffDriver(VOXADriver *)
{
}

}  // namespace

void GTiffGeoKeysErrorCallback(GTIF *, int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    QOXErrorV(level == LIBGEOTIFF_WARNING ? QE_Warning : QE_Failure,
              QOXE_Generic, fmt, ap);
    va_end(ap);
}

int &GTiffGetThreadLocalLibtiffError()
{
    static thread_local int nLibtiffErrors = 0;
    return nLibtiffErrors;
}

bool GTiffDriverOneTimeInit()
{
    static std::mutex oMutex;
    static bool bInitDone = false;
    std::lock_guard<std::mutex> oLock(oMutex);
    if (!bInitDone)
    {
        bInitDone = true;
        pfnParentExtender = TIFFSetTagExtender(GTiffTagExtender);
        TIFFSetWarningHandler(GTiffWarningHandler);
        TIFFSetErrorHandler(GTiffErrorHandler);
        LibgeotiffOneTimeInit();
    }
    return true;
}

QOXString GTiffGetCompressValues(bool &bHasLZW, bool &bHasDEFLATE,
                                 bool &bHasLZMA, bool &bHasZSTD,
                                 bool &bHasJPEG, bool &bHasWebP,
                                 bool &bHasLERC, bool bForCOG)
{
    bHasLZW = bHasDEFLATE = bHasLZMA = bHasZSTD = bHasJPEG = bHasWebP =
        bHasLERC = false;
    QOXString osValues("       <Value>NONE</Value>");
    auto Add = [&osValues](const char *pszName)
    {
        osValues += "       <Value>";
        osValues += pszName;
        osValues += "</Value>";
    };
    TIFFCodec *pasCodecs = TIFFGetConfiguredCODECs();
    for (TIFFCodec *c = pasCodecs; c != nullptr && c->name != nullptr; ++c)
    {
        switch (c->scheme)
        {
            case COMPRESSION_PACKBITS:
                if (!bForCOG)
                    Add("PACKBITS");
                break;
            case COMPRESSION_CCITTRLE:
                if (!bForCOG)
                    Add("CCITTRLE");
                break;
            case COMPRESSION_CCITTFAX3:
                if (!bForCOG)
                    Add("CCITTFAX3");
                break;
            case COMPRESSION_CCITTFAX4:
                if (!bForCOG)
                    Add("CCITTFAX4");
                break;
            case COMPRESSION_LZW:
                bHasLZW = true;
                Add("LZW");
                break;
            case COMPRESSION_JPEG:
                bHasJPEG = true;
                Add("JPEG");
                break;
            case COMPRESSION_ADOBE_DEFLATE:
                bHasDEFLATE = true;
                Add("DEFLATE");
                break;
            case 34925:
                bHasLZMA = true;
                Add("LZMA");
                break;
            case 50000:
                bHasZSTD = true;
                Add("ZSTD");
                break;
            case 50001:
                bHasWebP = true;
                Add("WEBP");
                break;
            case 34887:
                bHasLERC = true;
                break;
            default:
                break;
        }
    }
    _TIFFfree(pasCodecs);
    if (bHasLERC)
    {
        Add("LERC");
        Add("LERC_DEFLATE");
        if (bHasZSTD)
            Add("LERC_ZSTD");
    }
    return osValues;
}

void QOX_STDCALL VOXARegister_GTiff()
{
    if (VOXAGetDriverByName("GTiff") != nullptr)
        return;

    bool bHasLZW, bHasDEFLATE, bHasLZMA, bHasZSTD, bHasJPEG, bHasWebP,
        bHasLERC;
    const QOXString osCompressValues =
        GTiffGetCompressValues(bHasLZW, bHasDEFLATE, bHasLZMA, bHasZSTD,
                               bHasJPEG, bHasWebP, bHasLERC, false);

    QOXString osOptions;
    osOptions += "<CreationOptionList>"
                 "   <Option name='COMPRESS' type='string-select'>";
    osOptions += osCompressValues;
    osOptions += "   </Option>";
    if (bHasLZW || bHasDEFLATE || bHasZSTD)
        osOptions += "   <Option name='PREDICTOR' type='int' "
                     "description='Predictor Type (1=default, 2=horizontal "
                     "differencing, 3=floating point prediction)'/>";
    osOptions += "   <Option name='DISCARD_LSB' type='string' "
                 "description='Number of least-significant bits to set to "
                 "clear as a single value or comma-separated list of values "
                 "for per-band values'/>";
    if (bHasJPEG)
    {
        osOptions += "   <Option name='JPEG_QUALITY' type='int' "
                     "description='JPEG quality 1-100' default='75'/>"
                     "   <Option name='JPEGTABLESMODE' type='int' "
                     "description='Content of JPEGTABLES tag. 0=no "
                     "JPEGTABLES tag, 1=Quantization tables only, 2=Huffman "
                     "tables only, 3=Both' default='1'/>";
    }
    if (bHasDEFLATE)
        osOptions += "   <Option name='ZLEVEL' type='int' "
                     "description='DEFLATE compression level 1-9' "
                     "default='6'/>";
    if (bHasLZMA)
        osOptions += "   <Option name='LZMA_PRESET' type='int' "
                     "description='LZMA compression level 0(fast)-9(slow)' "
                     "default='6'/>";
    if (bHasZSTD)
        osOptions += "   <Option name='ZSTD_LEVEL' type='int' "
                     "description='ZSTD compression level 1(fast)-22(slow)' "
                     "default='9'/>";
    if (bHasLERC)
        osOptions += "   <Option name='MAX_Z_ERROR' type='float' "
                     "description='Maximum error for LERC compression' "
                     "default='0'/>";
    if (bHasWebP)
        osOptions += "   <Option name='WEBP_LEVEL' type='int' "
                     "description='WEBP quality level. Low values result in "
                     "higher compression ratios' default='75'/>";
    osOptions +=
        "   <Option name='NUM_THREADS' type='string' description='Number of "
        "worker threads for compression. Can be set to ALL_CPUS' "
        "default='1'/>"
        "   <Option name='NBITS' type='int' description='BITS for sub-byte "
        "files (1-7), sub-uint16_t (9-15), sub-uint32_t (17-31), or float32 "
        "(16)'/>"
        "   <Option name='INTERLEAVE' type='string-select' default='PIXEL'>"
        "       <Value>BAND</Value>"
        "       <Value>PIXEL</Value>"
        "   </Option>"
        "   <Option name='TILED' type='boolean' description='Switch to tiled "
        "format'/>"
        "   <Option name='TFW' type='boolean' description='Write out world "
        "file'/>"
        "   <Option name='RPB' type='boolean' description='Write out .RPB "
        "(RPC) file'/>"
        "   <Option name='RPCTXT' type='boolean' description='Write out "
        "_RPC.TXT file'/>"
        "   <Option name='BLOCKXSIZE' type='int' description='Tile Width'/>"
        "   <Option name='BLOCKYSIZE' type='int' description='Tile/Strip "
        "Height'/>"
        "   <Option name='PHOTOMETRIC' type='string-select'>"
        "       <Value>MINISBLACK</Value>"
        "       <Value>MINISWHITE</Value>"
        "       <Value>PALETTE</Value>"
        "       <Value>RGB</Value>"
        "       <Value>CMYK</Value>"
        "       <Value>YCBCR</Value>"
        "       <Value>CIELAB</Value>"
        "       <Value>ICCLAB</Value>"
        "       <Value>ITULAB</Value>"
        "   </Option>"
        "   <Option name='SPARSE_OK' type='boolean' description='Should empty "
        "blocks be omitted on disk?' default='FALSE'/>"
        "   <Option name='ALPHA' type='string-select' description='Mark "
        "first extrasample as being alpha'>"
        "       <Value>NON-PREMULTIPLIED</Value>"
        "       <Value>PREMULTIPLIED</Value>"
        "       <Value>UNSPECIFIED</Value>"
        "       <Value aliasOf='NON-PREMULTIPLIED'>YES</Value>"
        "       <Value aliasOf='UNSPECIFIED'>NO</Value>"
        "   </Option>"
        "   <Option name='PROFILE' type='string-select' "
        "default='VOXAGeoTIFF'>"
        "       <Value>VOXAGeoTIFF</Value>"
        "       <Value>GeoTIFF</Value>"
        "       <Value>BASELINE</Value>"
        "   </Option>"
        "   <Option name='PIXELTYPE' type='string-select'>"
        "       <Value>DEFAULT</Value>"
        "       <Value>SIGNEDBYTE</Value>"
        "   </Option>"
        "   <Option name='BIGTIFF' type='string-select' description='Force "
        "creation of BigTIFF file'>"
        "     <Value>YES</Value>"
        "     <Value>NO</Value>"
        "     <Value>IF_NEEDED</Value>"
        "     <Value>IF_SAFER</Value>"
        "   </Option>"
        "   <Option name='ENDIANNESS' type='string-select' default='NATIVE' "
        "description='Force endianness of created file. For DEBUG purpose "
        "mostly'>"
        "       <Value>NATIVE</Value>"
        "       <Value>INVERTED</Value>"
        "       <Value>LITTLE</Value>"
        "       <Value>BIG</Value>"
        "   </Option>"
        "   <Option name='COPY_SRC_OVERVIEWS' type='boolean' default='NO' "
        "description='Force copy of overviews of source dataset "
        "(CreateCopy())'/>"
        "   <Option name='SOURCE_ICC_PROFILE' type='string' description='ICC "
        "profile'/>"
        "   <Option name='SOURCE_PRIMARIES_RED' type='string' "
        "description='x,y,1.0 (xyY) red chromaticity'/>"
        "   <Option name='SOURCE_PRIMARIES_GREEN' type='string' "
        "description='x,y,1.0 (xyY) green chromaticity'/>"
        "   <Option name='SOURCE_PRIMARIES_BLUE' type='string' "
        "description='x,y,1.0 (xyY) blue chromaticity'/>"
        "   <Option name='SOURCE_WHITEPOINT' type='string' "
        "description='x,y,1.0 (xyY) whitepoint'/>"
        "   <Option name='TIFFTAG_TRANSFERFUNCTION_RED' type='string' "
        "description='Transfer function for red'/>"
        "   <Option name='TIFFTAG_TRANSFERFUNCTION_GREEN' type='string' "
        "description='Transfer function for green'/>"
        "   <Option name='TIFFTAG_TRANSFERFUNCTION_BLUE' type='string' "
        "description='Transfer function for blue'/>"
        "   <Option name='TIFFTAG_TRANSFERRANGE_BLACK' type='string' "
        "description='Transfer range for black'/>"
        "   <Option name='TIFFTAG_TRANSFERRANGE_WHITE' type='string' "
        "description='Transfer range for white'/>"
        "   <Option name='STREAMABLE_OUTPUT' type='boolean' default='NO' "
        "description='Enforce a mode compatible with a streamable file'/>"
        "   <Option name='GEOTIFF_KEYS_FLAVOR' type='string-select' "
        "default='STANDARD' description='Which flavor of GeoTIFF keys must "
        "be used'>"
        "       <Value>STANDARD</Value>"
        "       <Value>ESRI_PE</Value>"
        "   </Option>"
        "   <Option name='GEOTIFF_VERSION' type='string-select' "
        "default='AUTO' description='Which version of GeoTIFF must be used'>"
        "       <Value>AUTO</Value>"
        "       <Value>1.0</Value>"
        "       <Value>1.1</Value>"
        "   </Option>"
        "</CreationOptionList>";

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GTiff");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GeoTIFF");
    poDriver->SetMetadataItem("DMD_HELPTOPIC", "drivers/raster/gtiff.html");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/tiff");
    poDriver->SetMetadataItem("DMD_EXTENSION", "tif");
    poDriver->SetMetadataItem("DMD_EXTENSIONS", "tif tiff");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte UInt16 Int16 UInt32 Int32 Float32 "
                              "Float64 CInt16 CInt32 CFloat32 CFloat64");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osOptions.c_str());
    poDriver->SetMetadataItem(
        "DMD_OPENOPTIONLIST",
        "<OpenOptionList>"
        "   <Option name='NUM_THREADS' type='string' description='Number of "
        "worker threads for compression. Can be set to ALL_CPUS' "
        "default='1'/>"
        "   <Option name='GEOTIFF_KEYS_FLAVOR' type='string-select' "
        "default='STANDARD' description='Which flavor of GeoTIFF keys must "
        "be used (for writing)'>"
        "       <Value>STANDARD</Value>"
        "       <Value>ESRI_PE</Value>"
        "   </Option>"
        "   <Option name='GEOREF_SOURCES' type='string' "
        "description='Comma separated list made with values "
        "INTERNAL/TABFILE/WORLDFILE/PAM/NONE that describe the priority "
        "order for georeferencing' default='PAM,INTERNAL,TABFILE,WORLDFILE'/>"
        "   <Option name='SPARSE_OK' type='boolean' description='Should empty "
        "blocks be omitted on disk?' default='FALSE'/>"
        "</OpenOptionList>");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poDriver->SetMetadataItem("DCAP_VIRTUALIO", "YES");
    poDriver->SetMetadataItem("LIBTIFF", "INTERNAL");
    poDriver->SetMetadataItem("LIBGEOTIFF", "1700");
    poDriver->SetMetadataItem("DCAP_COORDINATE_EPOCH", "YES");

    poDriver->SetMetadataItem(VOXA_DCAP_CREATE, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_CREATECOPY, "YES");
    poDriver->OpenFunc = GTiffDataset::Open;
    poDriver->CreateFunc = GTiffDataset::Create;
    poDriver->CreateCopyFunc = GTiffDataset::CreateCopy;
    poDriver->IdentifyFunc = GTiffDataset::Identify;
    poDriver->UnloadDriverFunc = UnloadGTiffDriver;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
