/*
 * voxaexif.cpp: reading EXIF directories into "EXIF_" metadata items and
 * building EXIF blocks from them.
 */
#include "voxaexif.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

enum EXIFType
{
    EXIF_NOTYPE = 0,
    EXIF_BYTE = 1,
    EXIF_ASCII = 2,
    EXIF_SHORT = 3,
    EXIF_LONG = 4,
    EXIF_RATIONAL = 5,
    EXIF_SBYTE = 6,
    EXIF_UNDEFINED = 7,
    EXIF_SSHORT = 8,
    EXIF_SLONG = 9,
    EXIF_SRATIONAL = 10,
    EXIF_FLOAT = 11,
    EXIF_DOUBLE = 12,
    EXIF_IFD = 13
};

constexpr int EXIF_ANY = 0;

struct EXIFTagDesc
{
    uint16_t nTag;
    EXIFType eType;
    int nCount;
    const char *pszName;
};

struct EXIFInterTagDesc
{
    uint16_t nTag;
    const char *pszName;
};

constexpr uint16_t EXIF_TAG_EXIF_IFD = 0x8769;
constexpr uint16_t EXIF_TAG_GPS_IFD = 0x8825;
constexpr uint16_t EXIF_TAG_INTER_IFD = 0xA005;
/* Tags up to this one belong to IFD0, later ones to the EXIF directory. */
constexpr uint16_t EXIF_LAST_IFD0_TAG = 0x8298;

constexpr size_t EXIF_MAX_TEXT = 65534;
constexpr int EXIF_MAX_ENTRIES = 125;
constexpr uint32_t EXIF_MAX_SEGMENT = 65536;

const EXIFTagDesc asEXIFMainTags[] = {
    {0x0102, EXIF_NOTYPE, 0, "EXIF_BitsPerSample"},
    {0x0103, EXIF_NOTYPE, 0, "EXIF_Compression"},
    {0x0106, EXIF_NOTYPE, 0, "EXIF_PhotometricInterpretation"},
    {0x010A, EXIF_NOTYPE, 0, "EXIF_Fill_Order"},
    {0x010D, EXIF_ASCII, EXIF_ANY, "EXIF_Document_Name"},
    {0x010E, EXIF_ASCII, EXIF_ANY, "EXIF_ImageDescription"},
    {0x010F, EXIF_ASCII, EXIF_ANY, "EXIF_Make"},
    {0x0110, EXIF_ASCII, EXIF_ANY, "EXIF_Model"},
    {0x0111, EXIF_NOTYPE, 0, "EXIF_StripOffsets"},
    {0x0112, EXIF_SHORT, 1, "EXIF_Orientation"},
    {0x0115, EXIF_NOTYPE, 0, "EXIF_SamplesPerPixel"},
    {0x0116, EXIF_NOTYPE, 0, "EXIF_RowsPerStrip"},
    {0x0117, EXIF_NOTYPE, 0, "EXIF_StripByteCounts"},
    {0x011A, EXIF_RATIONAL, 1, "EXIF_XResolution"},
    {0x011B, EXIF_RATIONAL, 1, "EXIF_YResolution"},
    {0x011C, EXIF_NOTYPE, 0, "EXIF_PlanarConfiguration"},
    {0x0128, EXIF_SHORT, 1, "EXIF_ResolutionUnit"},
    {0x012D, EXIF_SHORT, 768, "EXIF_TransferFunction"},
    {0x0131, EXIF_ASCII, EXIF_ANY, "EXIF_Software"},
    {0x0132, EXIF_ASCII, 20, "EXIF_DateTime"},
    {0x013B, EXIF_ASCII, EXIF_ANY, "EXIF_Artist"},
    {0x013E, EXIF_RATIONAL, 2, "EXIF_WhitePoint"},
    {0x013F, EXIF_RATIONAL, 6, "EXIF_PrimaryChromaticities"},
    {0x0156, EXIF_NOTYPE, 0, "EXIF_Transfer_Range"},
    {0x0200, EXIF_NOTYPE, 0, "EXIF_JPEG_Proc"},
    {0x0201, EXIF_NOTYPE, 0, "EXIF_JPEGInterchangeFormat"},
    {0x0202, EXIF_NOTYPE, 0, "EXIF_JPEGInterchangeFormatLength"},
    {0x0211, EXIF_RATIONAL, 3, "EXIF_YCbCrCoefficients"},
    {0x0212, EXIF_NOTYPE, 0, "EXIF_YCbCrSubSampling"},
    {0x0213, EXIF_SHORT, 1, "EXIF_YCbCrPositioning"},
    {0x0214, EXIF_RATIONAL, 6, "EXIF_ReferenceBlackWhite"},
    {0x02BC, EXIF_ASCII, EXIF_ANY, "EXIF_XmlPacket"},
    {0x828D, EXIF_NOTYPE, 0, "EXIF_CFA_Repeat_Pattern_Dim"},
    {0x828E, EXIF_NOTYPE, 0, "EXIF_CFA_Pattern"},
    {0x828F, EXIF_NOTYPE, 0, "EXIF_Battery_Level"},
    {0x8298, EXIF_ASCII, EXIF_ANY, "EXIF_Copyright"},
    {0x829A, EXIF_RATIONAL, 1, "EXIF_ExposureTime"},
    {0x829D, EXIF_RATIONAL, 1, "EXIF_FNumber"},
    {0x83BB, EXIF_NOTYPE, 0, "EXIF_IPTC/NAA"},
    {0x8773, EXIF_NOTYPE, 0, "EXIF_Inter_Color_Profile"},
    {0x8822, EXIF_SHORT, 1, "EXIF_ExposureProgram"},
    {0x8824, EXIF_ASCII, EXIF_ANY, "EXIF_SpectralSensitivity"},
    {0x8827, EXIF_SHORT, EXIF_ANY, "EXIF_ISOSpeedRatings"},
    {0x8828, EXIF_UNDEFINED, EXIF_ANY, "EXIF_OECF"},
    {0x8830, EXIF_SHORT, 1, "EXIF_SensitivityType"},
    {0x8831, EXIF_LONG, 1, "EXIF_StandardOutputSensitivity"},
    {0x8832, EXIF_LONG, 1, "EXIF_RecommendedExposureIndex"},
    {0x8833, EXIF_LONG, 1, "EXIF_ISOSpeed"},
    {0x8834, EXIF_LONG, 1, "EXIF_ISOSpeedLatitudeyyy"},
    {0x8835, EXIF_LONG, 1, "EXIF_ISOSpeedLatitudezzz"},
    {0x9000, EXIF_UNDEFINED, 4, "EXIF_ExifVersion"},
    {0x9003, EXIF_ASCII, 20, "EXIF_DateTimeOriginal"},
    {0x9004, EXIF_ASCII, 20, "EXIF_DateTimeDigitized"},
    {0x9010, EXIF_ASCII, 7, "EXIF_OffsetTime"},
    {0x9011, EXIF_ASCII, 7, "EXIF_OffsetTimeOriginal"},
    {0x9012, EXIF_ASCII, 7, "EXIF_OffsetTimeDigitized"},
    {0x9101, EXIF_UNDEFINED, 4, "EXIF_ComponentsConfiguration"},
    {0x9102, EXIF_RATIONAL, 1, "EXIF_CompressedBitsPerPixel"},
    {0x9201, EXIF_SRATIONAL, 1, "EXIF_ShutterSpeedValue"},
    {0x9202, EXIF_RATIONAL, 1, "EXIF_ApertureValue"},
    {0x9203, EXIF_SRATIONAL, 1, "EXIF_BrightnessValue"},
    {0x9204, EXIF_SRATIONAL, 1, "EXIF_ExposureBiasValue"},
    {0x9205, EXIF_RATIONAL, 1, "EXIF_MaxApertureValue"},
    {0x9206, EXIF_RATIONAL, 1, "EXIF_SubjectDistance"},
    {0x9207, EXIF_SHORT, 1, "EXIF_MeteringMode"},
    {0x9208, EXIF_SHORT, 1, "EXIF_LightSource"},
    {0x9209, EXIF_SHORT, 1, "EXIF_Flash"},
    {0x920A, EXIF_RATIONAL, 1, "EXIF_FocalLength"},
    {0x9214, EXIF_SHORT, EXIF_ANY, "EXIF_SubjectArea"},
    {0x927C, EXIF_UNDEFINED, EXIF_ANY, "EXIF_MakerNote"},
    {0x9286, EXIF_UNDEFINED, EXIF_ANY, "EXIF_UserComment"},
    {0x9290, EXIF_ASCII, EXIF_ANY, "EXIF_SubSecTime"},
    {0x9291, EXIF_ASCII, EXIF_ANY, "EXIF_SubSecTime_Original"},
    {0x9292, EXIF_ASCII, EXIF_ANY, "EXIF_SubSecTime_Digitized"},
    {0xA000, EXIF_UNDEFINED, 4, "EXIF_FlashpixVersion"},
    {0xA001, EXIF_SHORT, 1, "EXIF_ColorSpace"},
    {0xA002, EXIF_LONG, 1, "EXIF_PixelXDimension"},
    {0xA003, EXIF_LONG, 1, "EXIF_PixelYDimension"},
    {0xA004, EXIF_ASCII, 13, "EXIF_RelatedSoundFile"},
    {0xA20B, EXIF_RATIONAL, 1, "EXIF_FlashEnergy"},
    {0xA20C, EXIF_UNDEFINED, EXIF_ANY, "EXIF_SpatialFrequencyResponse"},
    {0xA20E, EXIF_RATIONAL, 1, "EXIF_FocalPlaneXResolution"},
    {0xA20F, EXIF_RATIONAL, 1, "EXIF_FocalPlaneYResolution"},
    {0xA210, EXIF_SHORT, 1, "EXIF_FocalPlaneResolutionUnit"},
    {0xA214, EXIF_SHORT, 2, "EXIF_SubjectLocation"},
    {0xA215, EXIF_RATIONAL, 1, "EXIF_ExposureIndex"},
    {0xA217, EXIF_SHORT, 1, "EXIF_SensingMethod"},
    {0xA300, EXIF_UNDEFINED, 1, "EXIF_FileSource"},
    {0xA301, EXIF_UNDEFINED, 1, "EXIF_SceneType"},
    {0xA302, EXIF_UNDEFINED, EXIF_ANY, "EXIF_CFAPattern"},
    {0xA401, EXIF_SHORT, 1, "EXIF_CustomRendered"},
    {0xA402, EXIF_SHORT, 1, "EXIF_ExposureMode"},
    {0xA403, EXIF_SHORT, 1, "EXIF_WhiteBalance"},
    {0xA404, EXIF_RATIONAL, 1, "EXIF_DigitalZoomRatio"},
    {0xA405, EXIF_SHORT, 1, "EXIF_FocalLengthIn35mmFilm"},
    {0xA406, EXIF_SHORT, 1, "EXIF_SceneCaptureType"},
    {0xA407, EXIF_RATIONAL, 1, "EXIF_GainControl"},
    {0xA408, EXIF_SHORT, 1, "EXIF_Contrast"},
    {0xA409, EXIF_SHORT, 1, "EXIF_Saturation"},
    {0xA40A, EXIF_SHORT, 1, "EXIF_Sharpness"},
    {0xA40B, EXIF_UNDEFINED, EXIF_ANY, "EXIF_DeviceSettingDescription"},
    {0xA40C, EXIF_SHORT, 1, "EXIF_SubjectDistanceRange"},
    {0xA420, EXIF_ASCII, 33, "EXIF_ImageUniqueID"},
    {0xA430, EXIF_ASCII, EXIF_ANY, "EXIF_CameraOwnerName"},
    {0xA431, EXIF_ASCII, EXIF_ANY, "EXIF_BodySerialNumber"},
    {0xA432, EXIF_RATIONAL, 4, "EXIF_LensSpecification"},
    {0xA433, EXIF_ASCII, EXIF_ANY, "EXIF_LensMake"},
    {0xA434, EXIF_ASCII, EXIF_ANY, "EXIF_LensModel"},
    {0xA435, EXIF_ASCII, EXIF_ANY, "EXIF_LensSerialNumber"},
    {0x0000, EXIF_NOTYPE, 0, ""}};

const EXIFTagDesc asEXIFGPSTags[] = {
    {0x0000, EXIF_BYTE, 4, "EXIF_GPSVersionID"},
    {0x0001, EXIF_ASCII, 2, "EXIF_GPSLatitudeRef"},
    {0x0002, EXIF_RATIONAL, 3, "EXIF_GPSLatitude"},
    {0x0003, EXIF_ASCII, 2, "EXIF_GPSLongitudeRef"},
    {0x0004, EXIF_RATIONAL, 3, "EXIF_GPSLongitude"},
    {0x0005, EXIF_BYTE, 1, "EXIF_GPSAltitudeRef"},
    {0x0006, EXIF_RATIONAL, 1, "EXIF_GPSAltitude"},
    {0x0007, EXIF_RATIONAL, 3, "EXIF_GPSTimeStamp"},
    {0x0008, EXIF_ASCII, EXIF_ANY, "EXIF_GPSSatellites"},
    {0x0009, EXIF_ASCII, 2, "EXIF_GPSStatus"},
    {0x000A, EXIF_ASCII, 2, "EXIF_GPSMeasureMode"},
    {0x000B, EXIF_RATIONAL, 1, "EXIF_GPSDOP"},
    {0x000C, EXIF_ASCII, 2, "EXIF_GPSSpeedRef"},
    {0x000D, EXIF_RATIONAL, 1, "EXIF_GPSSpeed"},
    {0x000E, EXIF_ASCII, 2, "EXIF_GPSTrackRef"},
    {0x000F, EXIF_RATIONAL, 1, "EXIF_GPSTrack"},
    {0x0010, EXIF_ASCII, 2, "EXIF_GPSImgDirectionRef"},
    {0x0011, EXIF_RATIONAL, 1, "EXIF_GPSImgDirection"},
    {0x0012, EXIF_ASCII, EXIF_ANY, "EXIF_GPSMapDatum"},
    {0x0013, EXIF_ASCII, 2, "EXIF_GPSDestLatitudeRef"},
    {0x0014, EXIF_RATIONAL, 3, "EXIF_GPSDestLatitude"},
    {0x0015, EXIF_ASCII, 2, "EXIF_GPSDestLongitudeRef"},
    {0x0016, EXIF_RATIONAL, 3, "EXIF_GPSDestLongitude"},
    {0x0017, EXIF_ASCII, 2, "EXIF_GPSDestBearingRef"},
    {0x0018, EXIF_RATIONAL, 1, "EXIF_GPSDestBearing"},
    {0x0019, EXIF_ASCII, 2, "EXIF_GPSDestDistanceRef"},
    {0x001A, EXIF_RATIONAL, 1, "EXIF_GPSDestDistance"},
    {0x001B, EXIF_UNDEFINED, EXIF_ANY, "EXIF_GPSProcessingMethod"},
    {0x001C, EXIF_UNDEFINED, EXIF_ANY, "EXIF_GPSAreaInformation"},
    {0x001D, EXIF_ASCII, 11, "EXIF_GPSDateStamp"},
    {0x001E, EXIF_SHORT, 1, "EXIF_GPSDifferential"},
    {0x001F, EXIF_RATIONAL, 1, "EXIF_GPSHPositioningError"},
    {0xFFFF, EXIF_NOTYPE, 0, ""}};

const EXIFInterTagDesc asEXIFInterTags[] = {
    {0x0001, "EXIF_Interoperability_Index"},
    {0x0002, "EXIF_Interoperability_Version"},
    {0x1000, "EXIF_Related_Image_File_Format"},
    {0x1001, "EXIF_Related_Image_Width"},
    {0x1002, "EXIF_Related_Image_Length"},
    {0x0000, ""}};

int EXIFDataWidth(int nType)
{
    switch (nType)
    {
        case EXIF_SHORT:
        case EXIF_SSHORT:
            return 2;
        case EXIF_LONG:
        case EXIF_SLONG:
        case EXIF_FLOAT:
        case EXIF_IFD:
            return 4;
        case EXIF_RATIONAL:
        case EXIF_SRATIONAL:
        case EXIF_DOUBLE:
            return 8;
        default:
            return 1;
    }
}

/* ---- reading ---- */

/* Appends one formatted element unless that would pass the text limit. */
bool EXIFAppendElement(std::string &osText, const char *pszElement)
{
    const size_t nSep = osText.empty() ? 0 : 1;
    if (osText.size() + nSep + strlen(pszElement) > EXIF_MAX_TEXT)
        return false;
    if (nSep)
        osText += ' ';
    osText += pszElement;
    return true;
}

/* One element of type T at a position that may not be aligned for it. */
template <typename T> T EXIFLoad(const unsigned char *p)
{
    T nVal;
    memcpy(&nVal, p, sizeof(nVal));
    return nVal;
}

/* "(quotient)" of a numerator/denominator pair in host order; a zero on
 * either side reads "(0)" so that no division by zero can happen. */
template <typename T>
void EXIFFormatRational(const unsigned char *p, char *pszOut, size_t nOutSize)
{
    T anVal[2];
    memcpy(anVal, p, sizeof(anVal));
    if (anVal[0] == 0 || anVal[1] == 0)
        QOXsnprintf(pszOut, nOutSize, "(0)");
    else
        QOXsnprintf(pszOut, nOutSize, "(%g)",
                    static_cast<double>(anVal[0]) / anVal[1]);
}

/* The value text of count elements of the given type, in host order. */
std::string EXIFFormatValue(int nType, const unsigned char *pabyData,
                            uint32_t nCount)
{
    std::string osText;
    if (nType == EXIF_ASCII)
    {
        const size_t nLen = strnlen(reinterpret_cast<const char *>(pabyData),
                                    std::min<size_t>(nCount, EXIF_MAX_TEXT));
        osText.assign(reinterpret_cast<const char *>(pabyData), nLen);
        return osText;
    }
    if (nType == EXIF_NOTYPE)
        return osText;

    const int nWidth = EXIFDataWidth(nType);
    char szElement[128];
    for (uint32_t i = 0; i < nCount; i++)
    {
        const unsigned char *p = pabyData + static_cast<size_t>(i) * nWidth;
        switch (nType)
        {
            case EXIF_BYTE:
            case EXIF_UNDEFINED:
                QOXsnprintf(szElement, sizeof(szElement), "0x%02x", p[0]);
                break;
            case EXIF_SBYTE:
                QOXsnprintf(szElement, sizeof(szElement), "%d",
                            static_cast<int>(static_cast<int8_t>(p[0])));
                break;
            case EXIF_SHORT:
                QOXsnprintf(szElement, sizeof(szElement), "%u",
                            static_cast<unsigned>(EXIFLoad<uint16_t>(p)));
                break;
            case EXIF_SSHORT:
                QOXsnprintf(szElement, sizeof(szElement), "%d",
                            static_cast<int>(EXIFLoad<int16_t>(p)));
                break;
            case EXIF_LONG:
            case EXIF_IFD:
                QOXsnprintf(szElement, sizeof(szElement), "%u",
                            EXIFLoad<uint32_t>(p));
                break;
            case EXIF_SLONG:
                QOXsnprintf(szElement, sizeof(szElement), "%d",
                            EXIFLoad<int32_t>(p));
                break;
            case EXIF_RATIONAL:
                EXIFFormatRational<uint32_t>(p, szElement, sizeof(szElement));
                break;
            case EXIF_SRATIONAL:
                EXIFFormatRational<int32_t>(p, szElement, sizeof(szElement));
                break;
            case EXIF_FLOAT:
            {
                float f;
                memcpy(&f, p, 4);
                QOXsnprintf(szElement, sizeof(szElement), "%g",
                            static_cast<double>(f));
                break;
            }
            case EXIF_DOUBLE:
            {
                double d;
                memcpy(&d, p, 8);
                QOXsnprintf(szElement, sizeof(szElement), "%g", d);
                break;
            }
            default:
                szElement[0] = '\0';
                break;
        }
        if (!EXIFAppendElement(osText, szElement))
        {
            QOXError(QE_Warning, QOXE_Generic, "EXIF metadata truncated");
            break;
        }
    }
    return osText;
}

/* Brings out-of-entry data from file order to host order. */
void EXIFSwapData(int nType, unsigned char *pabyData, uint32_t nCount)
{
    for (uint32_t i = 0; i < nCount; i++)
    {
        switch (nType)
        {
            case EXIF_SHORT:
            case EXIF_SSHORT:
                QOX_SWAP16PTR(pabyData + 2 * static_cast<size_t>(i));
                break;
            case EXIF_LONG:
            case EXIF_SLONG:
            case EXIF_FLOAT:
            case EXIF_IFD:
                QOX_SWAP32PTR(pabyData + 4 * static_cast<size_t>(i));
                break;
            case EXIF_RATIONAL:
            case EXIF_SRATIONAL:
                QOX_SWAP32PTR(pabyData + 8 * static_cast<size_t>(i));
                QOX_SWAP32PTR(pabyData + 8 * static_cast<size_t>(i) + 4);
                break;
            case EXIF_DOUBLE:
                QOX_SWAP64PTR(pabyData + 8 * static_cast<size_t>(i));
                break;
            default:
                return;
        }
    }
}

/* Name of a tag in one of the tag tables (ended by an empty name). */
template <typename TDesc>
const char *EXIFFindTagName(const TDesc *pasTable, uint16_t nTag)
{
    for (const TDesc *p = pasTable; p->pszName[0] != '\0'; p++)
    {
        if (p->nTag == nTag)
            return p->pszName;
    }
    return nullptr;
}

/* The GPS and interoperability directories reuse tag numbers of the main
 * table: when reading one of them, a tag known there takes precedence. */
const char *EXIFLookupName(uint16_t nTag, int nDirOffset, int nGPSOffset,
                           int nInterOffset)
{
    const char *pszName = EXIFFindTagName(asEXIFMainTags, nTag);
    if (nDirOffset == nGPSOffset)
    {
        if (const char *pszGPSName = EXIFFindTagName(asEXIFGPSTags, nTag))
            pszName = pszGPSName;
    }
    if (nDirOffset == nInterOffset)
    {
        if (const char *pszInterName = EXIFFindTagName(asEXIFInterTags, nTag))
            pszName = pszInterName;
    }
    return pszName;
}

/* ---- writing ---- */

struct EXIFTagRecord
{
    uint16_t nTag = 0;
    uint32_t nType = 0;
    std::vector<unsigned char> abyData{};
    uint32_t nCount = 0;
    int32_t nRelOffset = -1;
};

void EXIFAppendUInt16LE(std::vector<unsigned char> &abyOut, uint16_t n)
{
    abyOut.push_back(static_cast<unsigned char>(n & 0xFF));
    abyOut.push_back(static_cast<unsigned char>(n >> 8));
}

void EXIFAppendUInt32LE(std::vector<unsigned char> &abyOut, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        abyOut.push_back(static_cast<unsigned char>((n >> (8 * i)) & 0xFF));
}

/* Integer value of a token: optional sign and leading digits, else 0. */
long long EXIFTokenToInteger(const char *pszToken)
{
    const char *p = pszToken;
    bool bNeg = false;
    if (*p == '+' || *p == '-')
    {
        bNeg = *p == '-';
        p++;
    }
    unsigned long long nVal = 0;
    while (*p >= '0' && *p <= '9')
    {
        if (nVal < (1ULL << 40))
            nVal = nVal * 10 + static_cast<unsigned>(*p - '0');
        p++;
    }
    const long long nSigned = static_cast<long long>(nVal);
    return bNeg ? -nSigned : nSigned;
}

bool EXIFIsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
}

/* Bytes written for "0x.." tokens separated by single spaces, or false. */
bool EXIFParseHexBytes(const char *pszValue, std::vector<unsigned char> &abyOut)
{
    abyOut.clear();
    const char *p = pszValue;
    if (*p == '\0')
        return false;
    while (true)
    {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && EXIFIsHexDigit(p[2]))
        {
            int nDigits = EXIFIsHexDigit(p[3]) ? 2 : 1;
            char szHex[3] = {p[2], nDigits == 2 ? p[3] : '\0', '\0'};
            abyOut.push_back(
                static_cast<unsigned char>(strtol(szHex, nullptr, 16)));
            p += 2 + nDigits;
        }
        else if (p[0] == '0' && p[1] == '0')
        {
            abyOut.push_back(0);
            p += 2;
        }
        else
            return false;
        if (*p == '\0')
            return true;
        if (*p != ' ' || p[1] == ' ' || p[1] == '\0')
            return false;
        p++;
    }
}

/* Number tokens of a value, with the row's count applied. */
std::vector<std::string> EXIFNumberTokens(const char *pszValue,
                                          const EXIFTagDesc &sRow)
{
    std::vector<std::string> aosTokens;
    char **papszTokens = QSLTokenizeString2(pszValue, " ", 0);
    for (int i = 0; papszTokens[i] != nullptr; i++)
        aosTokens.emplace_back(papszTokens[i]);
    QSLDestroy(papszTokens);
    if (sRow.nCount > 0 &&
        aosTokens.size() != static_cast<size_t>(sRow.nCount))
    {
        if (aosTokens.size() > static_cast<size_t>(sRow.nCount))
        {
            QOXError(QE_Warning, QOXE_Generic, "Value of %s will be truncated",
                     sRow.pszName);
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Not enough values for %s: %d expected. "
                     "Filling with zeroes",
                     sRow.pszName, sRow.nCount);
        }
        aosTokens.resize(sRow.nCount, "0");
    }
    return aosTokens;
}

/* Numerator and denominator of T for a value >= 0: whole numbers exactly,
 * fractions below one over the largest denominator, and values past the
 * largest numerator as that numerator over a shrinking denominator. */
template <typename T>
void EXIFRationalOfMagnitude(double dfVal, T &nNum, T &nDen)
{
    constexpr T nMax = std::numeric_limits<T>::max();
    constexpr double dfMax = static_cast<double>(nMax);
    if (dfVal <= dfMax && dfVal == std::floor(dfVal))
    {
        nNum = static_cast<T>(dfVal);
        nDen = 1;
    }
    else if (dfVal < 1)
    {
        nNum = static_cast<T>(dfVal * dfMax);
        nDen = nMax;
    }
    else
    {
        nNum = nMax;
        nDen = static_cast<T>(dfMax / dfVal);
    }
}

void EXIFRationalFromDouble(double dfVal, bool bSigned, const char *pszName,
                            uint32_t &nNum, uint32_t &nDen)
{
    if (std::isnan(dfVal) || (!bSigned && dfVal < 0))
    {
        QOXError(QE_Warning, QOXE_Generic, "Value %f is illegal for tag %s",
                 dfVal, pszName);
        nNum = 0;
        nDen = 1;
        return;
    }
    if (!bSigned)
    {
        EXIFRationalOfMagnitude(dfVal, nNum, nDen);
        return;
    }
    int32_t nSNum;
    int32_t nSDen;
    if (dfVal < 0 && dfVal >= -2147483648.0 && dfVal == std::floor(dfVal))
    {
        /* Checked apart: the lowest integer has no positive counterpart. */
        nSNum = static_cast<int32_t>(dfVal);
        nSDen = 1;
    }
    else if (dfVal < 0)
    {
        EXIFRationalOfMagnitude(-dfVal, nSNum, nSDen);
        nSNum = -nSNum;
    }
    else
    {
        EXIFRationalOfMagnitude(dfVal, nSNum, nSDen);
    }
    nNum = static_cast<uint32_t>(nSNum);
    nDen = static_cast<uint32_t>(nSDen);
}

/* The bytes written for a value text of the row's type (little-endian). */
std::vector<unsigned char> EXIFEncodeValue(const char *pszValue,
                                           const EXIFTagDesc &sRow,
                                           uint32_t &nCount)
{
    std::vector<unsigned char> abyData;
    nCount = 0;
    switch (sRow.eType)
    {
        case EXIF_BYTE:
        case EXIF_UNDEFINED:
        {
            if (!EXIFParseHexBytes(pszValue, abyData))
                abyData.assign(pszValue, pszValue + strlen(pszValue));
            if (sRow.nCount > 0 &&
                abyData.size() != static_cast<size_t>(sRow.nCount))
            {
                if (abyData.size() > static_cast<size_t>(sRow.nCount))
                    QOXError(QE_Warning, QOXE_Generic,
                             "Value of %s will be truncated", sRow.pszName);
                abyData.resize(sRow.nCount, 0);
            }
            nCount = static_cast<uint32_t>(abyData.size());
            break;
        }
        case EXIF_ASCII:
        {
            std::string osText(pszValue);
            if (sRow.nCount > 0 &&
                osText.size() != static_cast<size_t>(sRow.nCount - 1))
            {
                if (osText.size() >= static_cast<size_t>(sRow.nCount))
                    QOXError(QE_Warning, QOXE_Generic,
                             "Value of %s will be truncated", sRow.pszName);
                osText.resize(sRow.nCount - 1, ' ');
            }
            abyData.assign(osText.begin(), osText.end());
            abyData.push_back(0);
            nCount = static_cast<uint32_t>(abyData.size());
            break;
        }
        case EXIF_SHORT:
        case EXIF_LONG:
        {
            const auto aosTokens = EXIFNumberTokens(pszValue, sRow);
            for (const auto &osToken : aosTokens)
            {
                const long long nVal = EXIFTokenToInteger(osToken.c_str());
                if (sRow.eType == EXIF_SHORT)
                    EXIFAppendUInt16LE(abyData, static_cast<uint16_t>(nVal));
                else
                    EXIFAppendUInt32LE(abyData, static_cast<uint32_t>(nVal));
            }
            nCount = static_cast<uint32_t>(aosTokens.size());
            break;
        }
        case EXIF_RATIONAL:
        case EXIF_SRATIONAL:
        {
            const auto aosTokens = EXIFNumberTokens(pszValue, sRow);
            for (const auto &osToken : aosTokens)
            {
                const char *pszNum = osToken.c_str();
                if (*pszNum == '(')
                    pszNum++;
                uint32_t nNum = 0;
                uint32_t nDen = 1;
                EXIFRationalFromDouble(QOXAtof(pszNum),
                                       sRow.eType == EXIF_SRATIONAL,
                                       sRow.pszName, nNum, nDen);
                EXIFAppendUInt32LE(abyData, nNum);
                EXIFAppendUInt32LE(abyData, nDen);
            }
            nCount = static_cast<uint32_t>(aosTokens.size());
            break;
        }
        default:
            break;
    }
    return abyData;
}

enum class EXIFDirKind
{
    IFD0,
    EXIF,
    GPS
};

/* The sorted tags of one directory and the size of its data area. */
std::vector<EXIFTagRecord> EXIFCollectTags(QSLConstList papszMetadata,
                                           EXIFDirKind eKind,
                                           uint32_t &nDataSize)
{
    std::vector<EXIFTagRecord> aoTags;
    nDataSize = 0;
    const EXIFTagDesc *pasTable =
        eKind == EXIFDirKind::GPS ? asEXIFGPSTags : asEXIFMainTags;

    for (int i = 0; papszMetadata != nullptr && papszMetadata[i] != nullptr;
         i++)
    {
        const char *pszItem = papszMetadata[i];
        if (!STARTS_WITH_CI(pszItem, "EXIF_"))
            continue;
        const bool bGPSItem = STARTS_WITH_CI(pszItem, "EXIF_GPS");
        if (bGPSItem != (eKind == EXIFDirKind::GPS))
            continue;

        const EXIFTagDesc *psRow = nullptr;
        for (const EXIFTagDesc *p = pasTable; p->pszName[0] != '\0'; p++)
        {
            const size_t nLen = strlen(p->pszName);
            if (EQUALN(pszItem, p->pszName, nLen) && pszItem[nLen] == '=')
            {
                psRow = p;
                break;
            }
        }
        if (psRow == nullptr)
        {
            if (eKind != EXIFDirKind::EXIF)
            {
                char *pszKey = nullptr;
                QOXParseNameValue(pszItem, &pszKey);
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Cannot write unknown %s tag",
                         pszKey ? pszKey : pszItem);
                VUQFree(pszKey);
            }
            continue;
        }
        if (eKind == EXIFDirKind::IFD0 && psRow->nTag > EXIF_LAST_IFD0_TAG)
            continue;
        if (eKind == EXIFDirKind::EXIF && psRow->nTag <= EXIF_LAST_IFD0_TAG)
            continue;
        if (psRow->eType == EXIF_NOTYPE)
        {
            QOXDebug("EXIF", "Tag %s ignored on write", psRow->pszName);
            continue;
        }

        EXIFTagRecord oRec;
        oRec.nTag = psRow->nTag;
        oRec.nType = psRow->eType;
        oRec.abyData = EXIFEncodeValue(pszItem + strlen(psRow->pszName) + 1,
                                       *psRow, oRec.nCount);
        if (oRec.abyData.empty())
            continue;
        if (oRec.abyData.size() > 4)
        {
            oRec.nRelOffset = static_cast<int32_t>(nDataSize);
            nDataSize += static_cast<uint32_t>(oRec.abyData.size());
        }
        aoTags.emplace_back(std::move(oRec));
    }
    std::stable_sort(aoTags.begin(), aoTags.end(),
                     [](const EXIFTagRecord &a, const EXIFTagRecord &b)
                     { return a.nTag < b.nTag; });
    return aoTags;
}

void EXIFWriteEntry(std::vector<unsigned char> &abyOut, uint16_t nTag,
                    uint16_t nType, uint32_t nCount, uint32_t nValue)
{
    EXIFAppendUInt16LE(abyOut, nTag);
    EXIFAppendUInt16LE(abyOut, nType);
    EXIFAppendUInt32LE(abyOut, nCount);
    EXIFAppendUInt32LE(abyOut, nValue);
}

/* Entries of one directory followed by its data area. */
void EXIFWriteDirectoryBody(std::vector<unsigned char> &abyOut,
                            const std::vector<EXIFTagRecord> &aoTags,
                            uint32_t nDataAreaOffset)
{
    for (const auto &oRec : aoTags)
    {
        EXIFAppendUInt16LE(abyOut, oRec.nTag);
        EXIFAppendUInt16LE(abyOut, static_cast<uint16_t>(oRec.nType));
        EXIFAppendUInt32LE(abyOut, oRec.nCount);
        if (oRec.nRelOffset < 0)
        {
            unsigned char abyInline[4] = {0, 0, 0, 0};
            memcpy(abyInline, oRec.abyData.data(), oRec.abyData.size());
            abyOut.insert(abyOut.end(), abyInline, abyInline + 4);
        }
        else
        {
            EXIFAppendUInt32LE(abyOut, nDataAreaOffset + oRec.nRelOffset);
        }
    }
}

void EXIFWriteDataArea(std::vector<unsigned char> &abyOut,
                       const std::vector<EXIFTagRecord> &aoTags,
                       uint32_t nDataSize)
{
    const size_t nStart = abyOut.size();
    abyOut.resize(nStart + nDataSize, 0);
    for (const auto &oRec : aoTags)
    {
        if (oRec.nRelOffset >= 0)
            memcpy(abyOut.data() + nStart + oRec.nRelOffset,
                   oRec.abyData.data(), oRec.abyData.size());
    }
}

/* Bytes taken by a directory reached from IFD0 (EXIF or GPS): count, entries
 * and data area, with no next-directory link; none when it has no tag. */
uint64_t EXIFSubDirectorySize(const std::vector<EXIFTagRecord> &aoTags,
                              uint32_t nDataSize)
{
    if (aoTags.empty())
        return 0;
    return 2 + 12ULL * aoTags.size() + nDataSize;
}

/* Writes such a directory, placed at nDirOffset from the TIFF header. */
void EXIFWriteSubDirectory(std::vector<unsigned char> &abyOut,
                           const std::vector<EXIFTagRecord> &aoTags,
                           uint32_t nDirOffset, uint32_t nDataSize)
{
    if (aoTags.empty())
        return;
    EXIFAppendUInt16LE(abyOut, static_cast<uint16_t>(aoTags.size()));
    EXIFWriteDirectoryBody(
        abyOut, aoTags,
        nDirOffset + 2 + 12 * static_cast<uint32_t>(aoTags.size()));
    EXIFWriteDataArea(abyOut, aoTags, nDataSize);
}

}  // namespace

QOXErr EXIFExtractMetadata(char **&papszMetadata, VUQLFILE *fp, int nDirOffset,
                           int bSwap, int nTIFFHeaderOffset, int &nExifOffset,
                           int &nInterOffset, int &nGPSOffset)
{
    const vuq_l_offset nDirPos = static_cast<vuq_l_offset>(
        static_cast<int64_t>(nTIFFHeaderOffset) + nDirOffset);
    uint16_t nEntryCount = 0;
    if (fp == nullptr || nDirOffset < 0 || nTIFFHeaderOffset < 0 ||
        nDirOffset > INT_MAX - nTIFFHeaderOffset ||
        VUQFSeekL(fp, nDirPos, SEEK_SET) != 0 ||
        VUQFReadL(&nEntryCount, 1, 2, fp) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error reading EXIF Directory count at %" PRIu64,
                 static_cast<uint64_t>(nDirPos));
        return QE_Failure;
    }
    if (bSwap)
        nEntryCount = QOX_SWAP16(nEntryCount);
    if (nEntryCount == 0)
        return QE_None;
    if (nEntryCount > EXIF_MAX_ENTRIES)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring EXIF directory with unlikely entry count (%d).",
                 nEntryCount);
        return QE_Warning;
    }

    std::vector<unsigned char> abyEntries(static_cast<size_t>(nEntryCount) *
                                          12);
    if (VUQFReadL(abyEntries.data(), 1, abyEntries.size(), fp) !=
        abyEntries.size())
    {
        QOXError(QE_Failure, QOXE_Generic, "Could not read all directories");
        return QE_Failure;
    }

    for (int iEntry = 0; iEntry < nEntryCount; iEntry++)
    {
        const unsigned char *pabyEntry = abyEntries.data() + 12 * iEntry;
        uint16_t nTag;
        uint16_t nType;
        uint32_t nCount;
        uint32_t nValueField;
        memcpy(&nTag, pabyEntry, 2);
        memcpy(&nType, pabyEntry + 2, 2);
        memcpy(&nCount, pabyEntry + 4, 4);
        memcpy(&nValueField, pabyEntry + 8, 4);
        if (bSwap)
        {
            nTag = QOX_SWAP16(nTag);
            nType = QOX_SWAP16(nType);
            nCount = QOX_SWAP32(nCount);
            nValueField = QOX_SWAP32(nValueField);
        }

        const char *pszName =
            EXIFLookupName(nTag, nDirOffset, nGPSOffset, nInterOffset);

        if (nValueField < 2147483647U)
        {
            if (nTag == EXIF_TAG_EXIF_IFD)
                nExifOffset = static_cast<int>(nValueField);
            else if (nTag == EXIF_TAG_INTER_IFD)
                nInterOffset = static_cast<int>(nValueField);
            else if (nTag == EXIF_TAG_GPS_IFD)
                nGPSOffset = static_cast<int>(nValueField);
        }

        if (pszName == nullptr)
            continue;

        int nReadType = nType;
        uint32_t nReadCount = nCount;
        vuq_l_offset nExtraOffset = 0;
        if (EQUAL(pszName, "EXIF_UserComment"))
        {
            nReadType = EXIF_ASCII;
            if (nCount >= 8)
            {
                nReadCount -= 8;
                nExtraOffset = 8;
            }
        }
        else if (EQUAL(pszName, "EXIF_ExifVersion") ||
                 EQUAL(pszName, "EXIF_FlashPixVersion") ||
                 EQUAL(pszName, "EXIF_MakerNote") ||
                 EQUAL(pszName, "EXIF_XmlPacket"))
        {
            nReadType = EXIF_ASCII;
        }

        if (nCount > 65535)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Too many bytes in tag: %u, ignoring tag.", nCount);
            continue;
        }
        if (nType > EXIF_DOUBLE)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid or unhandled EXIF data type: %d, ignoring tag.",
                     nType);
            continue;
        }

        /* The size that decides between inline and out-of-entry data is the
         * one of the stored type, before any text override. */
        const uint32_t nSize = nCount * EXIFDataWidth(nType);
        const uint32_t nReadSize = nReadCount * EXIFDataWidth(nReadType);
        std::string osValue;
        if (nSize <= 4)
        {
            unsigned char abyInline[5] = {0, 0, 0, 0, 0};
            memcpy(abyInline, pabyEntry + 8, 4);
            if (bSwap)
            {
                if (nReadType == EXIF_SHORT || nReadType == EXIF_SSHORT)
                    EXIFSwapData(nReadType, abyInline, 2);
                else if (nReadType == EXIF_LONG || nReadType == EXIF_SLONG ||
                         nReadType == EXIF_FLOAT)
                    EXIFSwapData(nReadType, abyInline, 1);
            }
            osValue = EXIFFormatValue(nReadType, abyInline,
                                      std::min<uint32_t>(nReadCount, 4));
        }
        else if (nReadSize > EXIF_MAX_TEXT)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid EXIF header size: %ld, ignoring tag.",
                     static_cast<long>(nReadSize));
        }
        else
        {
            /* A short read leaves zeros: the file may end before the data. */
            std::vector<unsigned char> abyData(static_cast<size_t>(nReadSize) +
                                               1);
            const vuq_l_offset nPos =
                static_cast<vuq_l_offset>(nTIFFHeaderOffset) + nValueField +
                nExtraOffset;
            if (VUQFSeekL(fp, nPos, SEEK_SET) == 0)
                VUQFReadL(abyData.data(), 1, nReadSize, fp);
            if (bSwap)
                EXIFSwapData(nReadType, abyData.data(), nReadCount);
            osValue = EXIFFormatValue(nReadType, abyData.data(), nReadCount);
        }
        papszMetadata =
            QSLSetNameValue(papszMetadata, pszName, osValue.c_str());
    }
    return QE_None;
}

uint8_t *EXIFBuildSegment(QSLConstList papszMetadata,
                          const uint8_t *pabyThumbnail,
                          uint32_t nThumbnailSize, uint32_t nThumbnailWidth,
                          uint32_t nThumbnailHeight, uint32_t &nOutBufferSize)
{
    nOutBufferSize = 0;
    if (pabyThumbnail == nullptr)
        nThumbnailSize = 0;

    bool bHasEXIFItem = false;
    for (int i = 0; papszMetadata != nullptr && papszMetadata[i] != nullptr;
         i++)
    {
        if (STARTS_WITH_CI(papszMetadata[i], "EXIF_"))
        {
            bHasEXIFItem = true;
            break;
        }
    }
    if (!bHasEXIFItem && pabyThumbnail == nullptr)
        return nullptr;

    uint32_t nIFD0DataSize = 0;
    uint32_t nEXIFDataSize = 0;
    uint32_t nGPSDataSize = 0;
    const auto aoIFD0 =
        EXIFCollectTags(papszMetadata, EXIFDirKind::IFD0, nIFD0DataSize);
    const auto aoEXIF =
        EXIFCollectTags(papszMetadata, EXIFDirKind::EXIF, nEXIFDataSize);
    const auto aoGPS =
        EXIFCollectTags(papszMetadata, EXIFDirKind::GPS, nGPSDataSize);

    const uint32_t nIFD0Count = static_cast<uint32_t>(aoIFD0.size()) +
                                (aoEXIF.empty() ? 0 : 1) +
                                (aoGPS.empty() ? 0 : 1);
    const uint64_t nEXIFDirSize = EXIFSubDirectorySize(aoEXIF, nEXIFDataSize);
    const uint64_t nGPSDirSize = EXIFSubDirectorySize(aoGPS, nGPSDataSize);
    uint64_t nTotal = 20 + 12ULL * nIFD0Count + nIFD0DataSize + nEXIFDirSize +
                      nGPSDirSize;
    if (pabyThumbnail != nullptr)
        nTotal += 66 + static_cast<uint64_t>(nThumbnailSize);
    if (nTotal > EXIF_MAX_SEGMENT)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Cannot write EXIF segment. The size of the EXIF segment "
                 "exceeds 65536 bytes");
        return nullptr;
    }

    /* Offsets below count from the TIFF header, 6 bytes into the block. */
    const uint32_t nIFD0DataOffset = 8 + 2 + 12 * nIFD0Count + 4;
    const uint32_t nEXIFOffset = nIFD0DataOffset + nIFD0DataSize;
    /* Within the segment limit checked above. */
    const uint32_t nGPSOffset =
        nEXIFOffset + static_cast<uint32_t>(nEXIFDirSize);
    const uint32_t nIFD1Offset = nGPSOffset + static_cast<uint32_t>(nGPSDirSize);
    const uint32_t nThumbnailOffset = nIFD1Offset + 66;

    std::vector<unsigned char> abyOut;
    abyOut.reserve(static_cast<size_t>(nTotal));
    const unsigned char abyHeader[10] = {'E', 'x', 'i', 'f', 0,
                                         0,   'I', 'I', 42,  0};
    abyOut.insert(abyOut.end(), abyHeader, abyHeader + 10);
    EXIFAppendUInt32LE(abyOut, 8);

    EXIFAppendUInt16LE(abyOut, static_cast<uint16_t>(nIFD0Count));
    EXIFWriteDirectoryBody(abyOut, aoIFD0, nIFD0DataOffset);
    if (!aoEXIF.empty())
        EXIFWriteEntry(abyOut, EXIF_TAG_EXIF_IFD, EXIF_LONG, 1, nEXIFOffset);
    if (!aoGPS.empty())
        EXIFWriteEntry(abyOut, EXIF_TAG_GPS_IFD, EXIF_LONG, 1, nGPSOffset);
    EXIFAppendUInt32LE(abyOut, pabyThumbnail != nullptr ? nIFD1Offset : 0);
    EXIFWriteDataArea(abyOut, aoIFD0, nIFD0DataSize);

    EXIFWriteSubDirectory(abyOut, aoEXIF, nEXIFOffset, nEXIFDataSize);
    EXIFWriteSubDirectory(abyOut, aoGPS, nGPSOffset, nGPSDataSize);
    if (pabyThumbnail != nullptr)
    {
        EXIFAppendUInt16LE(abyOut, 5);
        EXIFWriteEntry(abyOut, 0x0100, EXIF_LONG, 1, nThumbnailWidth);
        EXIFWriteEntry(abyOut, 0x0101, EXIF_LONG, 1, nThumbnailHeight);
        EXIFWriteEntry(abyOut, 0x0103, EXIF_SHORT, 1, 6);
        EXIFWriteEntry(abyOut, 0x0201, EXIF_LONG, 1, nThumbnailOffset);
        EXIFWriteEntry(abyOut, 0x0202, EXIF_LONG, 1, nThumbnailSize);
        EXIFAppendUInt32LE(abyOut, 0);
        abyOut.insert(abyOut.end(), pabyThumbnail,
                      pabyThumbnail + nThumbnailSize);
    }

    uint8_t *pabyBlock = static_cast<uint8_t *>(VUQMalloc(abyOut.size()));
    if (pabyBlock == nullptr)
        return nullptr;
    memcpy(pabyBlock, abyOut.data(), abyOut.size());
    nOutBufferSize = static_cast<uint32_t>(abyOut.size());
    return pabyBlock;
}
