/*
 * voxajp2metadata.cpp: reading the georeferencing boxes of JPEG 2000 files
 * (MSIG world files, GML coverage descriptions, XML, XMP and IPR boxes and
 * the resolution box).
 */
#include "voxajp2metadata.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "voxajp2box.h"
#include "zek_api.h"
#include "zek_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>

/* The in-memory GeoTIFF reader of the GTiff driver, found at link time when
 * that driver is built in. */
QOXErr GTIFSpatialRefFromMemBuf(int nSize, unsigned char *pabyBuffer,
                                ZEKSpatialReference **ppoSRS,
                                double *padfGeoTransform, int *pnGCPCount,
                                VOXA_GCP **ppasGCPList, int *pbPixelIsPoint,
                                char ***ppapszRPCMD) __attribute__((weak));

namespace
{

constexpr int JP2MD_MAX_GEOTIFF_BOXES = 2;
constexpr int JP2MD_MSIG_MIN_SIZE = 70;
constexpr VIntBig JP2MD_MAX_NUL_SCAN = 104857600;

/* Reads the whole data of the current box as text (NUL-terminated). */
char *JP2ReadBoxText(VOXAJP2Box &oBox)
{
    return reinterpret_cast<char *>(oBox.ReadBoxData());
}

double JP2ReadLEDouble(const unsigned char *p)
{
    double d;
    memcpy(&d, p, 8);
#ifndef QOX_LSB
    QOX_SWAP64PTR(&d);
#endif
    return d;
}

uint16_t JP2ReadBE16(const unsigned char *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

VOXAJP2Metadata::VOXAJP2Metadata() = default;

VOXAJP2Metadata::~VOXAJP2Metadata()
{
    if (nGCPCount > 0)
        VOXADeinitGCPs(nGCPCount, pasGCPList);
    QOXFree(pasGCPList);
    QSLDestroy(papszRPCMD);
    for (int i = 0; i < nGeoTIFFBoxesCount; i++)
        QOXFree(pasGeoTIFFBoxes[i].pabyGeoTIFFData);
    QOXFree(pasGeoTIFFBoxes);
    QOXFree(pabyMSIGData);
    QSLDestroy(papszGMLMetadata);
    QSLDestroy(papszMetadata);
    QOXFree(pszXMPMetadata);
    QOXFree(pszVOXAMultiDomainMetadata);
    QOXFree(pszXMLIPR);
}

bool VOXAJP2Metadata::IsUUID_MSI(const unsigned char *pabyUUID)
{
    return memcmp(pabyUUID, VOXAJP2_UUID_GEOTIFF, 16) == 0;
}

bool VOXAJP2Metadata::IsUUID_XMP(const unsigned char *pabyUUID)
{
    return memcmp(pabyUUID, VOXAJP2_UUID_XMP, 16) == 0;
}

int VOXAJP2Metadata::ReadBoxes(VUQLFILE *fpVUQL)
{
    VOXAJP2Box oBox(fpVUQL);
    if (!oBox.ReadFirst())
        return FALSE;

    int iBox = 0;
    while (strlen(oBox.GetType()) > 0)
    {
        if (EQUAL(oBox.GetType(), "uuid") && IsUUID_MSI(oBox.GetUUID()))
        {
            if (nGeoTIFFBoxesCount == JP2MD_MAX_GEOTIFF_BOXES)
            {
                QOXDebug("VOXAJP2",
                         "Too many UUID GeoTIFF boxes. Ignoring this one");
            }
            else
            {
                const int nLength = static_cast<int>(oBox.GetDataLength());
                unsigned char *pabyData = oBox.ReadBoxData();
                if (pabyData != nullptr)
                {
                    pasGeoTIFFBoxes = static_cast<GeoTIFFBoxBlob *>(
                        QOXRealloc(pasGeoTIFFBoxes, sizeof(GeoTIFFBoxBlob) *
                                                        (nGeoTIFFBoxesCount + 1)));
                    pasGeoTIFFBoxes[nGeoTIFFBoxesCount].nGeoTIFFSize = nLength;
                    pasGeoTIFFBoxes[nGeoTIFFBoxesCount].pabyGeoTIFFData =
                        pabyData;
                    nGeoTIFFBoxesCount++;
                }
                else
                {
                    QOXDebug("VOXAJP2", "Cannot read data for UUID GeoTIFF box");
                }
            }
        }
        else if (EQUAL(oBox.GetType(), "uuid") &&
                 memcmp(oBox.GetUUID(), VOXAJP2_UUID_MSIG, 16) == 0)
        {
            if (nMSIGSize != 0)
            {
                QOXDebug("VOXAJP2",
                         "Too many UUID MSIG boxes. Ignoring this one");
            }
            else
            {
                const VIntBig nLength = oBox.GetDataLength();
                unsigned char *pabyData =
                    nLength >= JP2MD_MSIG_MIN_SIZE ? oBox.ReadBoxData() : nullptr;
                if (pabyData != nullptr && memcmp(pabyData, "MSIG/", 5) == 0)
                {
                    QOXFree(pabyMSIGData);
                    pabyMSIGData = pabyData;
                    nMSIGSize = static_cast<int>(nLength);
                }
                else
                {
                    QOXFree(pabyData);
                }
            }
        }
        else if (EQUAL(oBox.GetType(), "uuid") && IsUUID_XMP(oBox.GetUUID()))
        {
            if (pszXMPMetadata != nullptr)
                QOXDebug("VOXAJP2", "Too many UUID XMP boxes. Ignoring this one");
            else
                pszXMPMetadata = JP2ReadBoxText(oBox);
        }
        else if (EQUAL(oBox.GetType(), "asoc"))
        {
            VOXAJP2Box oSubBox(fpVUQL);
            if (oSubBox.ReadFirstChild(&oBox) &&
                EQUAL(oSubBox.GetType(), "lbl "))
            {
                char *pszLabel = JP2ReadBoxText(oSubBox);
                if (pszLabel != nullptr && EQUAL(pszLabel, "gml.data"))
                    CollectGMLData(&oBox);
                QOXFree(pszLabel);
            }
        }
        else if (EQUAL(oBox.GetType(), "xml "))
        {
            char *pszXML = JP2ReadBoxText(oBox);
            if (pszXML != nullptr &&
                !STARTS_WITH(pszXML, "<VOXAMultiDomainMetadata>"))
            {
                papszGMLMetadata = QSLSetNameValue(
                    papszGMLMetadata, QOXString().Printf("BOX_%d", iBox++).c_str(),
                    pszXML);
            }
            else if (pszXML != nullptr)
            {
                if (pszVOXAMultiDomainMetadata != nullptr)
                {
                    QOXDebug("VOXAJP2",
                             "Too many VOXA metadata boxes. Ignoring this one");
                }
                else
                {
                    pszVOXAMultiDomainMetadata = pszXML;
                    pszXML = nullptr;
                }
            }
            QOXFree(pszXML);
        }
        else if (EQUAL(oBox.GetType(), "jp2h"))
        {
            VOXAJP2Box oSubBox(fpVUQL);
            for (oSubBox.ReadFirstChild(&oBox); strlen(oSubBox.GetType()) > 0;
                 oSubBox.ReadNextChild(&oBox))
            {
                if (!EQUAL(oSubBox.GetType(), "res "))
                    continue;
                VOXAJP2Box oResBox(fpVUQL);
                oResBox.ReadFirstChild(&oSubBox);
                if (strlen(oResBox.GetType()) == 0 ||
                    oResBox.GetDataLength() != 10)
                    continue;
                unsigned char *pabyResData = oResBox.ReadBoxData();
                if (pabyResData == nullptr)
                    continue;
                const int nVertNum = JP2ReadBE16(pabyResData);
                const int nVertDen = JP2ReadBE16(pabyResData + 2);
                const int nHorzNum = JP2ReadBE16(pabyResData + 4);
                const int nHorzDen = JP2ReadBE16(pabyResData + 6);
                const int nVertExp = static_cast<signed char>(pabyResData[8]);
                const int nHorzExp = static_cast<signed char>(pabyResData[9]);
                /* Grid points per metre to per centimetre. */
                const double dfVertRes = static_cast<double>(nVertNum) /
                                         nVertDen * pow(10.0, nVertExp) / 100;
                const double dfHorzRes = static_cast<double>(nHorzNum) /
                                         nHorzDen * pow(10.0, nHorzExp) / 100;
                papszMetadata = QSLSetNameValue(
                    papszMetadata, "TIFFTAG_XRESOLUTION",
                    QOXString().Printf("%g", dfHorzRes).c_str());
                papszMetadata = QSLSetNameValue(
                    papszMetadata, "TIFFTAG_YRESOLUTION",
                    QOXString().Printf("%g", dfVertRes).c_str());
                papszMetadata = QSLSetNameValue(
                    papszMetadata, "TIFFTAG_RESOLUTIONUNIT", "3 (pixels/cm)");
                QOXFree(pabyResData);
            }
        }
        else if (EQUAL(oBox.GetType(), "jp2i"))
        {
            if (pszXMLIPR != nullptr)
            {
                QOXDebug("VOXAJP2", "Too many IPR boxes. Ignoring this one");
            }
            else
            {
                char *pszIPR = JP2ReadBoxText(oBox);
                if (pszIPR != nullptr)
                {
                    QOXXMLNode *psNode = QOXParseXMLString(pszIPR);
                    if (psNode != nullptr)
                    {
                        QOXDestroyXMLNode(psNode);
                        pszXMLIPR = pszIPR;
                        pszIPR = nullptr;
                    }
                }
                QOXFree(pszIPR);
            }
        }

        if (!oBox.ReadNext())
            break;
    }
    return TRUE;
}

void VOXAJP2Metadata::CollectGMLData(VOXAJP2Box *poGMLData)
{
    VUQLFILE *fp = poGMLData->GetFILE();
    VOXAJP2Box oChildBox(fp);
    if (!oChildBox.ReadFirstChild(poGMLData))
        return;

    while (strlen(oChildBox.GetType()) > 0)
    {
        if (EQUAL(oChildBox.GetType(), "asoc"))
        {
            VOXAJP2Box oSubChildBox(fp);
            if (!oSubChildBox.ReadFirstChild(&oChildBox))
                break;

            char *pszLabel = nullptr;
            char *pszXML = nullptr;
            VIntBig nXMLLength = 0;
            while (strlen(oSubChildBox.GetType()) > 0)
            {
                if (EQUAL(oSubChildBox.GetType(), "lbl "))
                {
                    QOXFree(pszLabel);
                    pszLabel = JP2ReadBoxText(oSubChildBox);
                }
                else if (EQUAL(oSubChildBox.GetType(), "xml "))
                {
                    QOXFree(pszXML);
                    pszXML = JP2ReadBoxText(oSubChildBox);
                    nXMLLength = oSubChildBox.GetDataLength();

                    /* Some writers pad or separate GML with NUL bytes. */
                    if (pszXML != nullptr && nXMLLength < JP2MD_MAX_NUL_SCAN)
                    {
                        while (nXMLLength > 0 && pszXML[nXMLLength - 1] == '\0')
                            nXMLLength--;
                        if (static_cast<VIntBig>(strlen(pszXML)) < nXMLLength)
                        {
                            QOXXMLNode *psNode = nullptr;
                            {
                                QOXErrorHandlerScope oQuiet(
                                    QOXQuietErrorHandler);
                                psNode = QOXParseXMLString(pszXML);
                            }
                            if (psNode == nullptr)
                            {
                                QOXDebug("GMLJP2",
                                         "GMLJP2 data contains nul characters "
                                         "inside content. Replacing them by "
                                         "\\n");
                                for (VIntBig i = 0; i < nXMLLength; i++)
                                {
                                    if (pszXML[i] == '\0')
                                        pszXML[i] = '\n';
                                }
                            }
                            QOXDestroyXMLNode(psNode);
                        }
                    }
                }
                if (!oSubChildBox.ReadNextChild(&oChildBox))
                    break;
            }

            if (pszLabel != nullptr && pszXML != nullptr)
            {
                papszGMLMetadata =
                    QSLSetNameValue(papszGMLMetadata, pszLabel, pszXML);

                if (strcmp(pszLabel, "gml.root-instance") == 0 &&
                    pszVOXAMultiDomainMetadata == nullptr &&
                    strstr(pszXML, "VOXAMultiDomainMetadata") != nullptr)
                {
                    QOXXMLNode *psTree = QOXParseXMLString(pszXML);
                    if (psTree != nullptr)
                    {
                        QOXXMLNode *psMDMD =
                            QOXSearchXMLNode(psTree, "VOXAMultiDomainMetadata");
                        if (psMDMD != nullptr)
                        {
                            /* Serialise that element alone. */
                            QOXXMLNode *psNext = psMDMD->psNextSibling;
                            psMDMD->psNextSibling = nullptr;
                            pszVOXAMultiDomainMetadata =
                                QOXSerializeXMLTree(psMDMD);
                            psMDMD->psNextSibling = psNext;
                        }
                        QOXDestroyXMLNode(psTree);
                    }
                }
            }
            QOXFree(pszLabel);
            QOXFree(pszXML);
        }
        if (!oChildBox.ReadNextChild(poGMLData))
            break;
    }
}

int VOXAJP2Metadata::ParseJP2GeoTIFF()
{
    if (!QOXTestBool(QOXGetConfigOption("VOXA_USE_GEOJP2", "TRUE")))
        return FALSE;
    if (GTIFSpatialRefFromMemBuf == nullptr)
    {
        QOXDebug("VOXAJP2Metadata",
                 "GeoJP2 boxes need the GTiff driver, which is not built in");
        return FALSE;
    }

    struct BoxResult
    {
        ZEKSpatialReference *poSRS = nullptr;
        double adfGT[6] = {0, 1, 0, 0, 0, 1};
        int nGCPCount = 0;
        VOXA_GCP *pasGCPs = nullptr;
        int bPixelIsPoint = FALSE;
        char **papszRPC = nullptr;
        bool bValid = false;
    };
    const int nMax = std::min(nGeoTIFFBoxesCount, 2);
    BoxResult asBoxes[2];
    int iBest = -1;
    for (int i = 0; i < nMax; ++i)
    {
        BoxResult &b = asBoxes[i];
        b.bValid = GTIFSpatialRefFromMemBuf(
                       pasGeoTIFFBoxes[i].nGeoTIFFSize,
                       pasGeoTIFFBoxes[i].pabyGeoTIFFData, &b.poSRS, b.adfGT,
                       &b.nGCPCount, &b.pasGCPs, &b.bPixelIsPoint,
                       &b.papszRPC) == QE_None &&
                   b.poSRS != nullptr;
        if (b.bValid && (iBest < 0 || asBoxes[iBest].poSRS->IsLocal()))
            iBest = i;
    }
    if (iBest < 0)
    {
        for (int i = 0; i < nMax; ++i)
        {
            const BoxResult &b = asBoxes[i];
            if (b.adfGT[0] != 0 || b.adfGT[1] != 1 || b.adfGT[2] != 0 ||
                b.adfGT[3] != 0 || b.adfGT[4] != 0 || b.adfGT[5] != 1 ||
                b.nGCPCount > 0 || b.papszRPC != nullptr)
                iBest = i;
        }
    }
    if (iBest >= 0)
    {
        BoxResult &b = asBoxes[iBest];
        m_oSRS.Clear();
        if (b.poSRS != nullptr)
            m_oSRS = *b.poSRS;
        m_oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        memcpy(adfGeoTransform, b.adfGT, sizeof(adfGeoTransform));
        if (nGCPCount > 0)
        {
            VOXADeinitGCPs(nGCPCount, pasGCPList);
            QOXFree(pasGCPList);
        }
        nGCPCount = b.nGCPCount;
        pasGCPList = b.pasGCPs;
        b.nGCPCount = 0;
        b.pasGCPs = nullptr;
        bPixelIsPoint = b.bPixelIsPoint != FALSE;
        QSLDestroy(papszRPCMD);
        papszRPCMD = b.papszRPC;
        b.papszRPC = nullptr;
        if (adfGeoTransform[0] != 0 || adfGeoTransform[1] != 1 ||
            adfGeoTransform[2] != 0 || adfGeoTransform[3] != 0 ||
            adfGeoTransform[4] != 0 || adfGeoTransform[5] != 1)
            m_bHaveGeoTransform = true;
        if (b.poSRS != nullptr)
        {
            char *pszWKT = nullptr;
            m_oSRS.exportToWkt(&pszWKT);
            QOXDebug("VOXAJP2Metadata",
                     "Got projection from GeoJP2 (geotiff) box (%d): %s",
                     iBest, pszWKT ? pszWKT : "(null)");
            VUQFree(pszWKT);
        }
    }
    for (int i = 0; i < nMax; ++i)
    {
        BoxResult &b = asBoxes[i];
        if (b.pasGCPs != nullptr)
        {
            VOXADeinitGCPs(b.nGCPCount, b.pasGCPs);
            QOXFree(b.pasGCPs);
        }
        QSLDestroy(b.papszRPC);
        delete b.poSRS;
    }
    return iBest >= 0;
}

int VOXAJP2Metadata::ParseMSIG()
{
    if (nMSIGSize < JP2MD_MSIG_MIN_SIZE)
        return FALSE;

    adfGeoTransform[1] = JP2ReadLEDouble(pabyMSIGData + 22);
    adfGeoTransform[4] = JP2ReadLEDouble(pabyMSIGData + 30);
    adfGeoTransform[2] = JP2ReadLEDouble(pabyMSIGData + 38);
    adfGeoTransform[5] = JP2ReadLEDouble(pabyMSIGData + 46);
    adfGeoTransform[0] = JP2ReadLEDouble(pabyMSIGData + 54);
    adfGeoTransform[3] = JP2ReadLEDouble(pabyMSIGData + 62);

    /* The world file gives the centre of the top-left pixel. */
    adfGeoTransform[0] -= adfGeoTransform[1] * 0.5;
    adfGeoTransform[0] -= adfGeoTransform[2] * 0.5;
    adfGeoTransform[3] -= adfGeoTransform[4] * 0.5;
    adfGeoTransform[3] -= adfGeoTransform[5] * 0.5;

    m_bHaveGeoTransform = true;
    return TRUE;
}

int VOXAJP2Metadata::GMLSRSLookup(const char *pszURN)
{
    std::string osURN = pszURN;
    for (const char *pszPrefix :
         {"urn:jp2k:xml:", "urn:ogc:tc:gmljp2:xml:", "gmljp2://xml/"})
    {
        if (STARTS_WITH_CI(osURN.c_str(), pszPrefix))
        {
            osURN = osURN.substr(strlen(pszPrefix));
            break;
        }
    }
    const size_t nHash = osURN.find('#');
    if (nHash == std::string::npos)
        return FALSE;
    const std::string osLabel = osURN.substr(0, nHash);
    const std::string osId = osURN.substr(nHash + 1);

    const char *pszDictionary =
        QSLFetchNameValue(papszGMLMetadata, osLabel.c_str());
    if (pszDictionary == nullptr)
        return FALSE;
    QOXXMLNode *psDictTree = QOXParseXMLString(pszDictionary);
    if (psDictTree == nullptr)
        return FALSE;
    QOXStripXMLNamespace(psDictTree, nullptr, TRUE);

    QOXXMLNode *psDictRoot = QOXSearchXMLNode(psDictTree, "=Dictionary");
    if (psDictRoot == nullptr)
        psDictRoot = QOXSearchXMLNode(psDictTree, "Dictionary");
    QOXXMLNode *psEntry = nullptr;
    if (psDictRoot != nullptr)
    {
        for (QOXXMLNode *psChild = psDictRoot->psFirstChild;
             psChild != nullptr; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType != QXT_Element ||
                !EQUAL(psChild->pszValue, "dictionaryEntry"))
                continue;
            QOXXMLNode *psFirst = psChild->psFirstChild;
            if (psFirst != nullptr &&
                EQUAL(QOXGetXMLValue(psFirst, "id", ""), osId.c_str()))
            {
                psEntry = QOXCloneXMLTree(psFirst);
                break;
            }
        }
    }
    QOXDestroyXMLNode(psDictTree);
    if (psEntry == nullptr)
        return FALSE;

    char *pszCRSXML = QOXSerializeXMLTree(psEntry);
    QOXDestroyXMLNode(psEntry);
    ZEKSpatialReference oSRS;
    const bool bOK = oSRS.importFromXML(pszCRSXML) == ZEKERR_NONE;
    QOXFree(pszCRSXML);
    if (!bOK)
        return FALSE;
    m_oSRS = oSRS;
    m_oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return TRUE;
}

int VOXAJP2Metadata::ParseGMLCoverageDesc()
{
    if (!QOXTestBool(QOXGetConfigOption("VOXA_USE_GMLJP2", "TRUE")))
        return FALSE;

    const char *pszCoverage =
        QSLFetchNameValue(papszGMLMetadata, "gml.root-instance");
    if (pszCoverage == nullptr)
        return FALSE;
    QOXDebug("VOXAJP2Metadata", "Found GML Box:\n%s", pszCoverage);

    QOXXMLNode *psXML = QOXParseXMLString(pszCoverage);
    if (psXML == nullptr)
        return FALSE;
    QOXStripXMLNamespace(psXML, nullptr, TRUE);

    QOXXMLNode *psRG = QOXSearchXMLNode(psXML, "=RectifiedGrid");
    QOXXMLNode *psOriginPoint = nullptr;
    const char *pszOffset1 = nullptr;
    const char *pszOffset2 = nullptr;
    if (psRG != nullptr)
    {
        psOriginPoint = QOXGetXMLNode(psRG, "origin.Point");
        QOXXMLNode *psOffset1 = QOXGetXMLNode(psRG, "offsetVector");
        if (psOffset1 != nullptr)
        {
            pszOffset1 = QOXGetXMLValue(psOffset1, nullptr, nullptr);
            QOXXMLNode *psNext = psOffset1->psNextSibling;
            if (psNext != nullptr && psNext->eNodeType == QXT_Element &&
                EQUAL(psNext->pszValue, "offsetVector"))
                pszOffset2 = QOXGetXMLValue(psNext, nullptr, nullptr);
        }
    }
    if (psRG == nullptr || psOriginPoint == nullptr || pszOffset1 == nullptr ||
        pszOffset2 == nullptr)
    {
        QOXDestroyXMLNode(psXML);
        return FALSE;
    }

    /* The origin is the centre of the first grid cell. */
    bool bSuccess = false;
    ZEKGeometryH hOrigin = ZEK_G_CreateFromGMLTree(psOriginPoint);
    const bool bIsPoint =
        hOrigin != nullptr &&
        ZEK_GT_Flatten(ZEK_G_GetGeometryType(hOrigin)) == wkbPoint;
    char **papszOffset1 = QSLTokenizeStringComplex(pszOffset1, " ,", FALSE, FALSE);
    char **papszOffset2 = QSLTokenizeStringComplex(pszOffset2, " ,", FALSE, FALSE);
    if (bIsPoint && QSLCount(papszOffset1) >= 2 && QSLCount(papszOffset2) >= 2)
    {
        adfGeoTransform[0] = ZEK_G_GetX(hOrigin, 0);
        adfGeoTransform[1] = QOXAtof(papszOffset1[0]);
        adfGeoTransform[2] = QOXAtof(papszOffset2[0]);
        adfGeoTransform[3] = ZEK_G_GetY(hOrigin, 0);
        adfGeoTransform[4] = QOXAtof(papszOffset1[1]);
        adfGeoTransform[5] = QOXAtof(papszOffset2[1]);
        adfGeoTransform[0] -= adfGeoTransform[1] * 0.5;
        adfGeoTransform[0] -= adfGeoTransform[2] * 0.5;
        adfGeoTransform[3] -= adfGeoTransform[4] * 0.5;
        adfGeoTransform[3] -= adfGeoTransform[5] * 0.5;
        bSuccess = true;
        m_bHaveGeoTransform = true;
    }
    QSLDestroy(papszOffset1);
    QSLDestroy(papszOffset2);
    if (hOrigin != nullptr)
        ZEK_G_DestroyGeometry(hOrigin);

    const char *pszSRSName = QOXGetXMLValue(psOriginPoint, "srsName", nullptr);
    if (pszSRSName == nullptr && psXML != nullptr)
        pszSRSName = QOXGetXMLValue(
            psXML, "=FeatureCollection.boundedBy.Envelope.srsName", nullptr);
    if (pszSRSName == nullptr)
        pszSRSName = QOXGetXMLValue(psRG, "srsName", nullptr);

    bool bNeedAxisFlip = false;
    if (bSuccess && pszSRSName != nullptr && m_oSRS.IsEmpty())
    {
        if (STARTS_WITH_CI(pszSRSName, "epsg:"))
        {
            ZEKSpatialReference oSRS;
            if (oSRS.SetFromUserInput(pszSRSName) == ZEKERR_NONE)
                m_oSRS = oSRS;
        }
        else if ((STARTS_WITH_CI(pszSRSName, "urn:") &&
                  strstr(pszSRSName, ":def:") != nullptr &&
                  m_oSRS.importFromURN(pszSRSName) == ZEKERR_NONE) ||
                 (STARTS_WITH_CI(pszSRSName,
                                 "http://www.opengis.net/def/crs/") &&
                  m_oSRS.importFromCRSURL(pszSRSName) == ZEKERR_NONE))
        {
            if (m_oSRS.EPSGTreatsAsLatLong() ||
                m_oSRS.EPSGTreatsAsNorthingEasting())
            {
                QOXDebug("GMLJP2", "Request axis flip for SRS=%s", pszSRSName);
                bNeedAxisFlip = true;
            }
        }
        else if (!GMLSRSLookup(pszSRSName))
        {
            QOXDebug("VOXAJP2Metadata", "Unable to evaluate SRSName=%s",
                     pszSRSName);
        }
    }
    m_oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (!m_oSRS.IsEmpty())
    {
        char *pszWKT = nullptr;
        m_oSRS.exportToWkt(&pszWKT);
        QOXDebug("VOXAJP2Metadata", "Got projection from GML box: %s",
                 pszWKT ? pszWKT : "");
        QOXFree(pszWKT);
    }

    if (bNeedAxisFlip &&
        QOXTestBool(QOXGetConfigOption("VOXA_IGNORE_AXIS_ORIENTATION", "FALSE")))
    {
        bNeedAxisFlip = false;
        QOXDebug("GMLJP2", "Suppressed axis flipping based on "
                           "VOXA_IGNORE_AXIS_ORIENTATION.");
    }
    if (bNeedAxisFlip)
    {
        /* Explicit axis names that already say easting first win. */
        const char *apszAxis[2] = {nullptr, nullptr};
        int nAxis = 0;
        for (QOXXMLNode *psChild = psRG->psFirstChild;
             psChild != nullptr && nAxis < 2; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType == QXT_Element &&
                EQUAL(psChild->pszValue, "axisName") &&
                psChild->psFirstChild != nullptr &&
                psChild->psFirstChild->eNodeType == QXT_Text)
                apszAxis[nAxis++] = psChild->psFirstChild->pszValue;
        }
        if (nAxis == 2 &&
            (STARTS_WITH_CI(apszAxis[0], "EAST") ||
             STARTS_WITH_CI(apszAxis[0], "LONG")) &&
            (STARTS_WITH_CI(apszAxis[1], "NORTH") ||
             STARTS_WITH_CI(apszAxis[1], "LAT")))
        {
            bNeedAxisFlip = false;
            QOXDebug("GMLJP2",
                     "Disable axis flip because of explicit axisName "
                     "disabling it");
        }
    }
    QOXDestroyXMLNode(psXML);
    psXML = nullptr;
    psRG = nullptr;

    if (bNeedAxisFlip)
    {
        QOXDebug("GMLJP2",
                 "Flipping axis orientation in GMLJP2 coverage description.");
        std::swap(adfGeoTransform[0], adfGeoTransform[3]);
        if (strstr(pszCoverage, "VOXA_JP2K_ALT_OFFSETVECTOR_ORDER=TRUE") !=
                nullptr ||
            QOXTestBool(QOXGetConfigOption("VOXA_JP2K_ALT_OFFSETVECTOR_ORDER",
                                           "FALSE")))
        {
            QOXDebug("GMLJP2",
                     "Choosing alternate GML \"<offsetVector>\" order based "
                     "on VOXA_JP2K_ALT_OFFSETVECTOR_ORDER.");
            std::swap(adfGeoTransform[1], adfGeoTransform[5]);
            std::swap(adfGeoTransform[2], adfGeoTransform[4]);
        }
        else
        {
            std::swap(adfGeoTransform[1], adfGeoTransform[4]);
            std::swap(adfGeoTransform[2], adfGeoTransform[5]);
        }
        if (adfGeoTransform[1] == 0.0 && adfGeoTransform[2] < 0.0 &&
            adfGeoTransform[4] > 0.0 && adfGeoTransform[5] == 0.0)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "It is likely that the axis order of the GMLJP2 box is "
                     "not consistent with the EPSG order and that the "
                     "resulting georeferencing will be incorrect. Try "
                     "setting VOXA_IGNORE_AXIS_ORIENTATION=TRUE if it is the "
                     "case");
        }
    }
    return bSuccess && !m_oSRS.IsEmpty();
}

int VOXAJP2Metadata::ReadAndParse(VUQLFILE *fpVUQL, int nGEOJP2Index,
                                  int nGMLJP2Index, int nMSIGIndex,
                                  int *pnIndexUsed)
{
    ReadBoxes(fpVUQL);

    std::set<int> aoSetPriorities;
    for (const int nIndex : {nGEOJP2Index, nGMLJP2Index, nMSIGIndex})
        if (nIndex >= 0)
            aoSetPriorities.insert(nIndex);
    for (const int nIndex : aoSetPriorities)
    {
        if ((nIndex == nGEOJP2Index && ParseJP2GeoTIFF()) ||
            (nIndex == nGMLJP2Index && ParseGMLCoverageDesc()) ||
            (nIndex == nMSIGIndex && ParseMSIG()))
        {
            if (pnIndexUsed)
                *pnIndexUsed = nIndex;
            break;
        }
    }
    return m_bHaveGeoTransform || nGCPCount > 0 || !m_oSRS.IsEmpty() ||
           papszRPCMD != nullptr;
}

int VOXAJP2Metadata::ReadAndParse(const char *pszFilename, int nGEOJP2Index,
                                  int nGMLJP2Index, int nMSIGIndex,
                                  int nWorldFileIndex, int *pnIndexUsed)
{
    VUQLFILE *fpLL = VUQFOpenL(pszFilename, "rb");
    if (fpLL == nullptr)
    {
        QOXDebug("VOXAJP2Metadata", "Could not even open %s.", pszFilename);
        return FALSE;
    }
    int nIndexUsed = -1;
    int bRet = ReadAndParse(fpLL, nGEOJP2Index, nGMLJP2Index, nMSIGIndex,
                            &nIndexUsed);
    VUQFCloseL(fpLL);

    if (nWorldFileIndex >= 0 &&
        (!m_bHaveGeoTransform || nWorldFileIndex < nIndexUsed))
    {
        m_bHaveGeoTransform =
            VOXAReadWorldFile(pszFilename, nullptr, adfGeoTransform) ||
            VOXAReadWorldFile(pszFilename, ".wld", adfGeoTransform);
        bRet |= m_bHaveGeoTransform;
    }
    if (pnIndexUsed)
        *pnIndexUsed = nIndexUsed;
    return bRet;
}
