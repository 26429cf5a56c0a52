/*
 * voxajp2abstractdataset.cpp: georeferencing by source priority, box
 * metadata, satellite metadata and GMLJP2 vector layers for JPEG 2000
 * datasets.
 */
#include "voxajp2abstractdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_mdreader.h"
#include "voxajp2metadata.h"
#include "zeksf_frmts.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{

/* Parses XML without leaving an error behind, and without losing one that
 * was pending before. */
QOXXMLNode *JP2ParseXMLKeepingErrorState(const char *pszXML)
{
    const QOXErrorNum nLastErrNo = QOXGetLastErrorNo();
    const QOXErr eLastErrType = QOXGetLastErrorType();
    const std::string osLastErrorMsg = QOXGetLastErrorMsg();

    QOXXMLNode *psNode = QOXParseXMLString(pszXML);
    if (psNode == nullptr)
    {
        QOXErrorReset();
    }
    else if (nLastErrNo != QOXE_NoError && QOXGetLastErrorNo() == QOXE_NoError)
    {
        QOXErrorSetState(eLastErrType, nLastErrNo, osLastErrorMsg.c_str());
    }
    return psNode;
}

}  // namespace

VOXAJP2AbstractDataset::VOXAJP2AbstractDataset() = default;

VOXAJP2AbstractDataset::~VOXAJP2AbstractDataset()
{
    QOXFree(pszWorldFileName);
    VOXAJP2AbstractDataset::CloseDependentDatasets();
    QSLDestroy(papszSatelliteMetadataFiles);
}

int VOXAJP2AbstractDataset::CloseDependentDatasets()
{
    int bRet = VOXAGeorefPamDataset::CloseDependentDatasets();
    if (poVectorMemDS != nullptr)
    {
        VOXAClose(VOXADataset::ToHandle(poVectorMemDS));
        poVectorMemDS = nullptr;
        bRet = TRUE;
    }
    return bRet;
}

void VOXAJP2AbstractDataset::LoadJP2Metadata(VOXAOpenInfo *poOpenInfo,
                                             const char *pszOverrideFilename)
{
    const char *pszFilename =
        pszOverrideFilename ? pszOverrideFilename : poOpenInfo->pszFilename;

    /* The ranked georeferencing sources. */
    const char *pszOpenOption =
        QSLFetchNameValue(poOpenInfo->papszOpenOptions, "GEOREF_SOURCES");
    const bool bFromOpenOption = pszOpenOption != nullptr;
    std::string osSources =
        bFromOpenOption
            ? pszOpenOption
            : QOXGetConfigOption("VOXA_GEOREF_SOURCES",
                                 "PAM,INTERNAL,WORLDFILE");
    const size_t nInternal = QOXString(osSources).ifind("INTERNAL");
    if (nInternal != std::string::npos &&
        (nInternal == 0 || osSources[nInternal - 1] == ',') &&
        (nInternal + 8 == osSources.size() || osSources[nInternal + 8] == ','))
    {
        osSources.replace(nInternal, 8, "GEOJP2,GMLJP2,MSIG");
    }
    char **papszTokens = QSLTokenizeString2(osSources.c_str(), ",", 0);
    pamSrcIndex = QSLFindString(papszTokens, "PAM");
    pamSrcIndexKnown = true;
    const int nGEOJP2Index = QSLFindString(papszTokens, "GEOJP2");
    const int nGMLJP2Index = QSLFindString(papszTokens, "GMLJP2");
    const int nMSIGIndex = QSLFindString(papszTokens, "MSIG");
    nWorldFileSourceIndex = QSLFindString(papszTokens, "WORLDFILE");
    if (bFromOpenOption)
    {
        for (char **papszIter = papszTokens; *papszIter; ++papszIter)
        {
            if (!EQUAL(*papszIter, "PAM") && !EQUAL(*papszIter, "GEOJP2") &&
                !EQUAL(*papszIter, "GMLJP2") && !EQUAL(*papszIter, "MSIG") &&
                !EQUAL(*papszIter, "WORLDFILE") && !EQUAL(*papszIter, "NONE"))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Unhandled value %s in GEOREF_SOURCES", *papszIter);
            }
        }
    }
    QSLDestroy(papszTokens);

    /* Georeferencing and box contents. */
    VOXAJP2Metadata oJP2Geo;
    int nIndexUsed = -1;
    bool bFound;
    if (poOpenInfo->fpL != nullptr && pszOverrideFilename == nullptr)
        bFound = oJP2Geo.ReadAndParse(poOpenInfo->fpL, nGEOJP2Index,
                                      nGMLJP2Index, nMSIGIndex,
                                      &nIndexUsed) != FALSE;
    else
        bFound = oJP2Geo.ReadAndParse(pszFilename, nGEOJP2Index, nGMLJP2Index,
                                      nMSIGIndex, nWorldFileSourceIndex,
                                      &nIndexUsed) != FALSE;

    if (bFound && (nGMLJP2Index >= 0 || nGEOJP2Index >= 0 || nMSIGIndex >= 0 ||
                   nWorldFileSourceIndex >= 0))
    {
        spatialRef = oJP2Geo.m_oSRS;
        if (!spatialRef.IsEmpty())
            projectionSrcIndex = nIndexUsed;
        hasGeoTransform = oJP2Geo.m_bHaveGeoTransform;
        if (hasGeoTransform)
            geoTransformSrcIndex = nIndexUsed;
        memcpy(geoTransform, oJP2Geo.adfGeoTransform, sizeof(geoTransform));
        gcpCount = oJP2Geo.nGCPCount;
        if (gcpCount)
            gcpSrcIndex = nIndexUsed;
        gcpList = VOXADuplicateGCPs(oJP2Geo.nGCPCount, oJP2Geo.pasGCPList);
        if (oJP2Geo.bPixelIsPoint)
        {
            pixelIsPoint = true;
            pixelIsPointSrcIndex = nIndexUsed;
        }
        if (oJP2Geo.papszRPCMD)
        {
            rpcMetadata = QSLDuplicate(oJP2Geo.papszRPCMD);
            rpcSrcIndex = nIndexUsed;
        }
    }

    /* Metadata of the boxes: into the dataset's own store, so that none
     * of it marks the side file for saving. */
    if (oJP2Geo.pszXMPMetadata)
    {
        char *apszMDList[2] = {oJP2Geo.pszXMPMetadata, nullptr};
        VOXAMajorObject::SetMetadata(apszMDList, "xml:XMP");
    }
    for (int i = 0; oJP2Geo.papszGMLMetadata != nullptr &&
                    oJP2Geo.papszGMLMetadata[i] != nullptr;
         ++i)
    {
        char *pszName = nullptr;
        const char *pszXML =
            QOXParseNameValue(oJP2Geo.papszGMLMetadata[i], &pszName);
        if (pszName != nullptr && pszXML != nullptr)
        {
            const QOXString osDomain = QOXString("xml:") + pszName;
            const char *apszMDList[2] = {pszXML, nullptr};
            VOXAMajorObject::SetMetadata(apszMDList, osDomain.c_str());
        }
        QOXFree(pszName);
    }
    if (oJP2Geo.pszVOXAMultiDomainMetadata != nullptr)
    {
        QOXXMLNode *psXMLNode =
            JP2ParseXMLKeepingErrorState(oJP2Geo.pszVOXAMultiDomainMetadata);
        if (psXMLNode != nullptr)
        {
            VOXAMultiDomainMetadata oLocalMDMD;
            oLocalMDMD.XMLInit(psXMLNode, FALSE);
            VOXAMajorObject::SetMetadata(oLocalMDMD.GetMetadata(""), "");
            for (char **papszIter = oLocalMDMD.GetDomainList();
                 papszIter && *papszIter; ++papszIter)
            {
                if (EQUAL(*papszIter, "") ||
                    EQUAL(*papszIter, "IMAGE_STRUCTURE"))
                    continue;
                if (VOXAMajorObject::GetMetadata(*papszIter) != nullptr)
                {
                    QOXDebug("VOXAJP2",
                             "VOXA metadata overrides metadata in %s domain "
                             "over metadata read from other boxes",
                             *papszIter);
                }
                VOXAMajorObject::SetMetadata(oLocalMDMD.GetMetadata(*papszIter),
                                             *papszIter);
            }
            QOXDestroyXMLNode(psXMLNode);
        }
    }
    if (oJP2Geo.papszMetadata != nullptr)
    {
        char **papszMD = QSLDuplicate(VOXAMajorObject::GetMetadata(""));
        papszMD = QSLMerge(papszMD, oJP2Geo.papszMetadata);
        VOXAMajorObject::SetMetadata(papszMD, "");
        QSLDestroy(papszMD);
    }
    if (oJP2Geo.pszXMLIPR)
    {
        char *apszMD[2] = {oJP2Geo.pszXMLIPR, nullptr};
        VOXAMajorObject::SetMetadata(apszMD, "xml:IPR");
    }

    /* A world file beside the image, when it outranks the boxes. */
    if (nWorldFileSourceIndex >= 0 &&
        (!hasGeoTransform || nWorldFileSourceIndex < geoTransformSrcIndex))
    {
        char **papszSiblings = poOpenInfo->GetSiblingFiles();
        char *pszFound = nullptr;
        hasGeoTransform =
            VOXAReadWorldFile2(pszFilename, nullptr, geoTransform,
                               papszSiblings, &pszFound) ||
            VOXAReadWorldFile2(pszFilename, ".wld", geoTransform, papszSiblings,
                               &pszFound);
        if (hasGeoTransform)
        {
            geoTransformSrcIndex = nWorldFileSourceIndex;
            pixelIsPoint = false;
            pixelIsPointSrcIndex = -1;
            QOXFree(pszWorldFileName);
            pszWorldFileName = pszFound;
            pszFound = nullptr;
        }
        QOXFree(pszFound);
    }

    /* Satellite products beside the file of the request itself. */
    VOXAMDReaderManager oMDMDReaderMgr;
    VOXAMDReaderBase *poMDReader = oMDMDReaderMgr.GetReader(
        poOpenInfo->pszFilename, poOpenInfo->GetSiblingFiles(), MDRF_ALL);
    if (poMDReader != nullptr)
    {
        poMDReader->FillMetadata(&oMDMD);
        QSLDestroy(papszSatelliteMetadataFiles);
        papszSatelliteMetadataFiles = poMDReader->GetMetadataFiles();
    }
}

char **VOXAJP2AbstractDataset::GetFileList()
{
    char **papszFileList = VOXAGeorefPamDataset::GetFileList();

    if (pszWorldFileName != nullptr &&
        geoTransformSrcIndex == nWorldFileSourceIndex &&
        QSLFindString(papszFileList, pszWorldFileName) < 0)
    {
        /* The side file may take the geotransform over. */
        double adfGeoTransform[6];
        GetGeoTransform(adfGeoTransform);
        if (geoTransformSrcIndex == nWorldFileSourceIndex)
            papszFileList = QSLAddString(papszFileList, pszWorldFileName);
    }
    for (char **papszIter = papszSatelliteMetadataFiles;
         papszIter && *papszIter; ++papszIter)
    {
        papszFileList = QSLAddString(papszFileList, *papszIter);
    }
    return papszFileList;
}

int VOXAJP2AbstractDataset::GetLayerCount()
{
    return poVectorMemDS != nullptr ? poVectorMemDS->GetLayerCount() : 0;
}

ZEKLayer *VOXAJP2AbstractDataset::GetLayer(int i)
{
    return poVectorMemDS != nullptr ? poVectorMemDS->GetLayer(i) : nullptr;
}

void VOXAJP2AbstractDataset::LoadVectorLayers(int bOpenRemoteResources)
{
    char **papszGMLJP2 = GetMetadata("xml:gml.root-instance");
    if (papszGMLJP2 == nullptr)
        return;
    VOXADriver *poMemDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("Memory"));
    if (poMemDriver == nullptr)
        return;

    QOXXMLNode *psRoot = JP2ParseXMLKeepingErrorState(papszGMLJP2[0]);
    if (psRoot == nullptr)
        return;
    QOXXMLNode *psCC =
        QOXGetXMLNode(psRoot, "=gmljp2:GMLJP2CoverageCollection");
    if (psCC == nullptr)
    {
        QOXDestroyXMLNode(psRoot);
        return;
    }

    const auto EnsureMemDS = [&]()
    {
        if (poVectorMemDS == nullptr)
            poVectorMemDS =
                poMemDriver->Create("", 0, 0, 0, VDT_Unknown, nullptr);
        return poVectorMemDS != nullptr;
    };
    const QOXString osPrefix = QOXString().Printf("/vuqmem/gmljp2/%p/", this);

    /* Feature collections, at grid-coverage or coverage-collection level. */
    int nLayersAtCC = 0;
    int nLayersAtGC = 0;
    for (QOXXMLNode *psCCChildIter = psCC->psFirstChild;
         psCCChildIter != nullptr; psCCChildIter = psCCChildIter->psNextSibling)
    {
        if (psCCChildIter->eNodeType != QXT_Element ||
            strcmp(psCCChildIter->pszValue, "gmljp2:featureMember") != 0 ||
            psCCChildIter->psFirstChild == nullptr ||
            psCCChildIter->psFirstChild->eNodeType != QXT_Element)
            continue;

        QOXXMLNode *psGCorGMLJP2Features = psCCChildIter->psFirstChild;
        const bool bIsGC =
            strstr(psGCorGMLJP2Features->pszValue, "GridCoverage") != nullptr;

        for (QOXXMLNode *psGCorGMLJP2FeaturesChildIter =
                 psGCorGMLJP2Features->psFirstChild;
             psGCorGMLJP2FeaturesChildIter != nullptr;
             psGCorGMLJP2FeaturesChildIter =
                 psGCorGMLJP2FeaturesChildIter->psNextSibling)
        {
            if (psGCorGMLJP2FeaturesChildIter->eNodeType != QXT_Element ||
                strcmp(psGCorGMLJP2FeaturesChildIter->pszValue,
                       "gmljp2:feature") != 0 ||
                psGCorGMLJP2FeaturesChildIter->psFirstChild == nullptr)
                continue;

            QOXXMLNode *psFC = nullptr;
            bool bFreeFC = false;
            QOXString osGMLTmpFile;

            QOXXMLNode *psChild = psGCorGMLJP2FeaturesChildIter->psFirstChild;
            if (psChild->eNodeType == QXT_Attribute &&
                strcmp(psChild->pszValue, "xlink:href") == 0 &&
                psChild->psFirstChild != nullptr &&
                STARTS_WITH(psChild->psFirstChild->pszValue, "gmljp2://xml/"))
            {
                const char *pszBoxName =
                    psChild->psFirstChild->pszValue + strlen("gmljp2://xml/");
                char **papszBoxData =
                    GetMetadata(QOXString().Printf("xml:%s", pszBoxName).c_str());
                if (papszBoxData != nullptr)
                {
                    psFC = JP2ParseXMLKeepingErrorState(papszBoxData[0]);
                    bFreeFC = true;
                }
                else
                {
                    QOXDebug("GMLJP2",
                             "gmljp2:feature references %s, but no "
                             "corresponding box found",
                             psChild->psFirstChild->pszValue);
                }
            }
            if (psChild->eNodeType == QXT_Attribute &&
                strcmp(psChild->pszValue, "xlink:href") == 0 &&
                psChild->psFirstChild != nullptr &&
                (STARTS_WITH(psChild->psFirstChild->pszValue, "http://") ||
                 STARTS_WITH(psChild->psFirstChild->pszValue, "https://")))
            {
                if (!bOpenRemoteResources)
                    QOXDebug("GMLJP2",
                             "Remote feature collection %s mentioned in "
                             "GMLJP2 box",
                             psChild->psFirstChild->pszValue);
                else
                    osGMLTmpFile = QOXString("/vuqcurl/") +
                                   psChild->psFirstChild->pszValue;
            }
            else if (psChild->eNodeType == QXT_Element &&
                     strstr(psChild->pszValue, "FeatureCollection") != nullptr)
            {
                psFC = psChild;
            }
            if (psFC == nullptr && osGMLTmpFile.empty())
                continue;

            if (psFC != nullptr)
            {
                osGMLTmpFile = osPrefix + "my.gml";
                /* Serialise that element alone. */
                QOXXMLNode *psNext = psFC->psNextSibling;
                psFC->psNextSibling = nullptr;
                char *pszXML = QOXSerializeXMLTree(psFC);
                psFC->psNextSibling = psNext;
                VUQLFILE *fp = VUQFOpenL(osGMLTmpFile.c_str(), "wb");
                if (fp != nullptr)
                {
                    VUQFWriteL(pszXML, 1, strlen(pszXML), fp);
                    VUQFCloseL(fp);
                }
                QOXFree(pszXML);
            }
            QOXDebug("GMLJP2", "Found a FeatureCollection at %s level",
                     bIsGC ? "GridCoverage" : "CoverageCollection");

            /* The schema the collection points to, when it is a box. */
            QOXString osXSDTmpFile;
            if (psFC != nullptr)
            {
                const char *pszSchemaLocation =
                    QOXGetXMLValue(psFC, "xsi:schemaLocation", nullptr);
                char **papszTokens =
                    pszSchemaLocation
                        ? QSLTokenizeString2(pszSchemaLocation, " \t\n",
                                             QSLT_HONOUR_QUOTES |
                                                 QSLT_STRIP_LEADING_BLANKS |
                                                 QSLT_STRIP_TRAILING_BLANKS)
                        : nullptr;
                if (papszTokens != nullptr && QSLCount(papszTokens) % 2 == 0)
                {
                    for (char **papszIter = papszTokens; *papszIter;
                         papszIter += 2)
                    {
                        if (!STARTS_WITH(papszIter[1], "gmljp2://xml/"))
                            continue;
                        const char *pszBox =
                            papszIter[1] + strlen("gmljp2://xml/");
                        char **papszBoxData = GetMetadata(
                            QOXString().Printf("xml:%s", pszBox).c_str());
                        if (papszBoxData != nullptr)
                        {
                            osXSDTmpFile = osPrefix + "my.xsd";
                            VUQFCloseL(VUQFileFromMemBuffer(
                                osXSDTmpFile.c_str(),
                                reinterpret_cast<unsigned char *>(
                                    papszBoxData[0]),
                                strlen(papszBoxData[0]), FALSE));
                        }
                        else
                        {
                            QOXDebug("GMLJP2",
                                     "Feature collection references %s, but "
                                     "no corresponding box found",
                                     papszIter[1]);
                        }
                        break;
                    }
                }
                QSLDestroy(papszTokens);
            }
            if (bFreeFC)
                QOXDestroyXMLNode(psFC);
            psFC = nullptr;

            VOXADriverH hDrv = VOXAIdentifyDriver(osGMLTmpFile.c_str(), nullptr);
            VOXADriverH hGMLDrv = VOXAGetDriverByName("GML");
            if (hDrv != nullptr && hDrv == hGMLDrv)
            {
                const char *const apszOpenOptions[] = {
                    "FORCE_SRS_DETECTION=YES", nullptr};
                VOXADataset *poTmpDS =
                    VOXADataset::Open(osGMLTmpFile.c_str(), VOXA_OF_VECTOR,
                                      nullptr, apszOpenOptions, nullptr);
                if (poTmpDS != nullptr)
                {
                    for (int i = 0; i < poTmpDS->GetLayerCount(); ++i)
                    {
                        if (!EnsureMemDS())
                            break;
                        ZEKLayer *poSrcLyr = poTmpDS->GetLayer(i);
                        const QOXString osLayerName =
                            bIsGC ? QOXString().Printf(
                                        "FC_GridCoverage_%d_%s", ++nLayersAtGC,
                                        poSrcLyr->GetName())
                                  : QOXString().Printf(
                                        "FC_CoverageCollection_%d_%s",
                                        ++nLayersAtCC, poSrcLyr->GetName());
                        poVectorMemDS->CopyLayer(poSrcLyr, osLayerName.c_str(),
                                                 nullptr);
                    }
                    VOXAClose(VOXADataset::ToHandle(poTmpDS));
                }
                VUQUnlink((osPrefix + "my.gfs").c_str());
            }
            else
            {
                QOXDebug("GMLJP2",
                         "No GML driver found to read feature collection");
            }

            if (!STARTS_WITH(osGMLTmpFile.c_str(), "/vuqcurl/"))
                VUQUnlink(osGMLTmpFile.c_str());
            if (!osXSDTmpFile.empty())
                VUQUnlink(osXSDTmpFile.c_str());
        }
    }

    /* KML annotations of the grid coverages. */
    int nAnnotations = 0;
    for (QOXXMLNode *psCCChildIter = psCC->psFirstChild;
         psCCChildIter != nullptr; psCCChildIter = psCCChildIter->psNextSibling)
    {
        if (psCCChildIter->eNodeType != QXT_Element ||
            strcmp(psCCChildIter->pszValue, "gmljp2:featureMember") != 0 ||
            psCCChildIter->psFirstChild == nullptr ||
            psCCChildIter->psFirstChild->eNodeType != QXT_Element ||
            strstr(psCCChildIter->psFirstChild->pszValue, "GridCoverage") ==
                nullptr)
            continue;

        for (QOXXMLNode *psGCChildIter =
                 psCCChildIter->psFirstChild->psFirstChild;
             psGCChildIter != nullptr;
             psGCChildIter = psGCChildIter->psNextSibling)
        {
            if (psGCChildIter->eNodeType != QXT_Element ||
                strcmp(psGCChildIter->pszValue, "gmljp2:annotation") != 0 ||
                psGCChildIter->psFirstChild == nullptr ||
                psGCChildIter->psFirstChild->eNodeType != QXT_Element ||
                strstr(psGCChildIter->psFirstChild->pszValue, "kml") == nullptr)
                continue;

            QOXDebug("GMLJP2", "Found a KML annotation");
            QOXXMLNode *psKML = psGCChildIter->psFirstChild;
            QOXXMLNode *psNext = psKML->psNextSibling;
            psKML->psNextSibling = nullptr;
            char *pszKML = QOXSerializeXMLTree(psKML);
            psKML->psNextSibling = psNext;
            const QOXString osKMLTmpFile = osPrefix + "my.kml";
            VUQLFILE *fp = VUQFOpenL(osKMLTmpFile.c_str(), "wb");
            if (fp != nullptr)
            {
                VUQFWriteL(pszKML, 1, strlen(pszKML), fp);
                VUQFCloseL(fp);
            }
            QOXFree(pszKML);

            VOXADataset *poTmpDS = VOXADataset::Open(
                osKMLTmpFile.c_str(), VOXA_OF_VECTOR, nullptr, nullptr, nullptr);
            if (poTmpDS != nullptr)
            {
                for (int i = 0; i < poTmpDS->GetLayerCount(); ++i)
                {
                    if (!EnsureMemDS())
                        break;
                    ZEKLayer *poSrcLyr = poTmpDS->GetLayer(i);
                    const QOXString osLayerName = QOXString().Printf(
                        "Annotation_%d_%s", ++nAnnotations, poSrcLyr->GetName());
                    poVectorMemDS->CopyLayer(poSrcLyr, osLayerName.c_str(),
                                             nullptr);
                }
                VOXAClose(VOXADataset::ToHandle(poTmpDS));
            }
            else
            {
                QOXDebug("GMLJP2",
                         "No KML/LIBKML driver found to read annotation");
            }
            VUQUnlink(osKMLTmpFile.c_str());
        }
    }

    QOXDestroyXMLNode(psRoot);
}
