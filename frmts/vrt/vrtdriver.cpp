/*
 * vrtdriver.cpp: the "VRT" driver: its registration, the registry of source
 * parsers (element name to parser address, kept as a name=value list that
 * callers may read and replace through the "SourceParsers" domain), the copy
 * of any raster into a virtual one and the delete function.
 */
#include "vrtdataset.h"

#include "voxa_frmts.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cerrno>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Source parsers                                                      */
/* ------------------------------------------------------------------------ */

VRTDriver::~VRTDriver()
{
    QSLDestroy(m_papszSourceParsers);
    VRTDerivedRasterBand::Cleanup();
}

char **VRTDriver::GetMetadataDomainList()
{
    return BuildMetadataDomainList(VOXADriver::GetMetadataDomainList(), TRUE,
                                   "SourceParsers", nullptr);
}

char **VRTDriver::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "SourceParsers"))
        return m_papszSourceParsers;
    return VOXADriver::GetMetadata(pszDomain);
}

QOXErr VRTDriver::SetMetadata(QSLConstList papszMetadata,
                              const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "SourceParsers"))
    {
        QSLDestroy(m_papszSourceParsers);
        m_papszSourceParsers = QSLDuplicate(papszMetadata);
        return QE_None;
    }
    return VOXADriver::SetMetadata(papszMetadata, pszDomain);
}

void VRTDriver::RegisterSourceParser(const char *pszElementName,
                                     VRTSourceParseFunc pfnParser)
{
    char szPtrValue[128] = {};
    void *pPtr = nullptr;
    static_assert(sizeof(pPtr) == sizeof(pfnParser),
                  "function and data pointers differ in size");
    memcpy(&pPtr, &pfnParser, sizeof(pPtr));
    QOXPrintPointer(szPtrValue, pPtr, sizeof(szPtrValue));
    m_papszSourceParsers =
        QSLSetNameValue(m_papszSourceParsers, pszElementName, szPtrValue);
}

VRTSource *VRTDriver::ParseSourceElement(const QOXXMLNode *psSrc,
                                         const char *pszVRTPath,
                                         VRTSharedSourceMap &oMap)
{
    if (psSrc == nullptr || psSrc->eNodeType != QXT_Element)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Corrupt or empty VRT source XML document.");
        return nullptr;
    }

    const char *pszParserFunc =
        QSLFetchNameValue(m_papszSourceParsers, psSrc->pszValue);
    if (pszParserFunc == nullptr)
        return nullptr;

    void *pPtr = QOXScanPointer(pszParserFunc,
                                static_cast<int>(strlen(pszParserFunc)));
    if (pPtr == nullptr)
        return nullptr;
    VRTSourceParseFunc pfnParser = nullptr;
    memcpy(&pfnParser, &pPtr, sizeof(pPtr));
    return pfnParser(psSrc, pszVRTPath, oMap);
}

/* ------------------------------------------------------------------------ */
/*      Copy                                                                */
/* ------------------------------------------------------------------------ */

namespace
{

/* A sourced band reading the mask of poSrcBand over the whole extent. */
VRTSourcedRasterBand *VRTMakeMaskCopyBand(VRTDataset *poVRTDS,
                                          VOXARasterBand *poSrcBand)
{
    VOXARasterBand *poSrcMask = poSrcBand->GetMaskBand();
    auto poMaskBand = new VRTSourcedRasterBand(
        poVRTDS, 0, poSrcMask->GetRasterDataType(), poSrcBand->GetXSize(),
        poSrcBand->GetYSize());
    poMaskBand->AddMaskBandSource(poSrcBand);
    return poMaskBand;
}

VOXADataset *VRTCopyOfVRT(const char *pszFilename, VOXADataset *poSrcDS)
{
    auto poSrcVRTDS = static_cast<VRTDataset *>(poSrcDS);
    poSrcVRTDS->UnsetPreservedRelativeFilenames();

    const std::string osVRTPath =
        pszFilename[0] != '\0' ? QOXGetPath(pszFilename) : "";
    QOXXMLNode *psDSTree = poSrcVRTDS->SerializeToXML(osVRTPath.c_str());
    char *pszXML = QOXSerializeXMLTree(psDSTree);
    QOXDestroyXMLNode(psDSTree);
    if (pszXML == nullptr)
        return nullptr;

    const unsigned int nFlags =
        VOXA_OF_UPDATE | VOXA_OF_RASTER | VOXA_OF_MULTIDIM_RASTER;
    VOXADataset *poCopyDS = nullptr;
    if (pszFilename[0] != '\0')
    {
        VUQLFILE *fpVRT = VUQFOpenL(pszFilename, "wb");
        if (fpVRT == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot create %s",
                     pszFilename);
            VUQFree(pszXML);
            return nullptr;
        }
        const size_t nLen = strlen(pszXML);
        const bool bOK = VUQFWriteL(pszXML, 1, nLen, fpVRT) == nLen &&
                         nLen != 0;
        const bool bCloseOK = VUQFCloseL(fpVRT) == 0;
        VUQFree(pszXML);
        if (!bOK || !bCloseOK)
            return nullptr;
        poCopyDS = VOXADataset::Open(pszFilename, nFlags);
    }
    else
    {
        poCopyDS = VOXADataset::Open(pszXML, nFlags);
        VUQFree(pszXML);
    }
    return poCopyDS;
}

}  // namespace

VOXADataset *VRTDriverCreateCopy(const char *pszFilename,
                                 VOXADataset *poSrcDS, int /* bStrict */,
                                 QSLConstList /* papszOptions */,
                                 VOXAProgressCallback /* pfnProgress */,
                                 void * /* pProgressData */)
{
    if (pszFilename == nullptr)
        pszFilename = "";
    if (poSrcDS->GetDriver() != nullptr &&
        EQUAL(poSrcDS->GetDriver()->GetDescription(), "VRT"))
        return VRTCopyOfVRT(pszFilename, poSrcDS);

    if (poSrcDS->GetRootGroup() != nullptr)
    {
        auto poDstDS = std::unique_ptr<VOXADataset>(
            VRTDataset::CreateMultiDimensional(pszFilename, nullptr,
                                               nullptr));
        if (poDstDS && poDstDS->GetRootGroup() &&
            VOXADriver::DefaultCreateCopyMultiDimensional(
                poSrcDS, poDstDS.get(), false, nullptr, nullptr,
                nullptr) == QE_None)
        {
            return poDstDS.release();
        }
        return nullptr;
    }

    auto poVRTDS = static_cast<VRTDataset *>(
        VRTDataset::Create(pszFilename, poSrcDS->GetRasterXSize(),
                           poSrcDS->GetRasterYSize(), 0, VDT_Byte, nullptr));
    if (poVRTDS == nullptr)
        return nullptr;

    double adfGeoTransform[6];
    if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None)
        poVRTDS->SetGeoTransform(adfGeoTransform);
    poVRTDS->SetSpatialRef(poSrcDS->GetSpatialRef());
    poVRTDS->SetMetadata(poSrcDS->GetMetadata());
    for (const char *pszDomain : {"RPC", "IMD", "GEOLOCATION"})
    {
        char **papszMD = poSrcDS->GetMetadata(pszDomain);
        if (papszMD != nullptr)
            poVRTDS->SetMetadata(papszMD, pszDomain);
    }
    for (const char *pszItem : {"INTERLEAVE", "COMPRESSION"})
    {
        const char *pszValue =
            poSrcDS->GetMetadataItem(pszItem, "IMAGE_STRUCTURE");
        if (pszValue != nullptr)
            poVRTDS->SetMetadataItem(pszItem, pszValue, "IMAGE_STRUCTURE");
    }
    if (poSrcDS->GetGCPCount() > 0)
        poVRTDS->SetGCPs(poSrcDS->GetGCPCount(), poSrcDS->GetGCPs(),
                         poSrcDS->GetGCPSpatialRef());

    for (int iBand = 0; iBand < poSrcDS->GetRasterCount(); ++iBand)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand + 1);
        int nBlockXSize = 0, nBlockYSize = 0;
        poSrcBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
        QOXStringList aosAddBandOptions;
        aosAddBandOptions.SetNameValue("BLOCKXSIZE",
                                       QOXSPrintf("%d", nBlockXSize));
        aosAddBandOptions.SetNameValue("BLOCKYSIZE",
                                       QOXSPrintf("%d", nBlockYSize));
        poVRTDS->AddBand(poSrcBand->GetRasterDataType(),
                         aosAddBandOptions.List());

        auto poVRTBand = static_cast<VRTSourcedRasterBand *>(
            poVRTDS->GetRasterBand(iBand + 1));
        poVRTBand->AddSimpleSource(poSrcBand);
        poVRTBand->CopyCommonInfoFrom(poSrcBand);
        const char *pszCompression =
            poSrcBand->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
        if (pszCompression != nullptr)
            poVRTBand->SetMetadataItem("COMPRESSION", pszCompression,
                                       "IMAGE_STRUCTURE");

        const int nMaskFlags = poSrcBand->GetMaskFlags();
        if ((nMaskFlags &
             (VMF_ALL_VALID | VMF_PER_DATASET | VMF_NODATA)) == 0)
            poVRTBand->SetMaskBand(VRTMakeMaskCopyBand(poVRTDS, poSrcBand));
    }

    if (poSrcDS->GetRasterCount() > 0 &&
        poSrcDS->GetRasterBand(1)->GetMaskFlags() == VMF_PER_DATASET)
        poVRTDS->SetMaskBand(
            VRTMakeMaskCopyBand(poVRTDS, poSrcDS->GetRasterBand(1)));

    if (pszFilename[0] != '\0')
    {
        QOXErrorReset();
        poVRTDS->FlushCache(true);
        if (QOXGetLastErrorType() != QE_None)
        {
            delete poVRTDS;
            return nullptr;
        }
    }
    return poVRTDS;
}

/* ------------------------------------------------------------------------ */
/*      Delete                                                              */
/* ------------------------------------------------------------------------ */

QOXErr VRTDataset::Delete(const char *pszFilename)
{
    VOXADriverH hDriver = VOXAIdentifyDriver(pszFilename, nullptr);
    if (hDriver == nullptr ||
        !EQUAL(VOXAGetDriverShortName(hDriver), "VRT"))
        return QE_Failure;

    if (strstr(pszFilename, "<VRTDataset") != nullptr)
        return QE_None;

    if (VUQUnlink(pszFilename) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Deleting %s failed:\n%s",
                 pszFilename, VUQStrerror(errno));
        return QE_Failure;
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Registration                                                        */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_VRT()
{
    if (VOXAGetDriverByName("VRT") != nullptr)
        return;

    VRTRegisterBuiltinPixelFunctions();

    VRTDriver *poDriver = new VRTDriver();
    poDriver->SetDescription("VRT");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Virtual Raster");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "vrt");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/vrt.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Int32 UInt32 Int64 UInt64 "
                              "Float32 Float64 CInt16 CInt32 CFloat32 "
                              "CFloat64");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>  <Option name='ROOT_PATH' type='string' "
        "description='Root path to evaluate relative paths inside the VRT. "
        "Mainly useful for inlined VRT, or in-memory VRT, where their own "
        "directory does not make sense'/></OpenOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_COORDINATE_EPOCH", "YES");

    poDriver->OpenFunc = VRTDataset::Open;
    poDriver->IdentifyFunc = VRTDataset::Identify;
    poDriver->CreateFunc = VRTDataset::Create;
    poDriver->CreateMultiDimensionalFunc = VRTDataset::CreateMultiDimensional;
    poDriver->CreateCopyFunc = VRTDriverCreateCopy;
    poDriver->DeleteFunc = VRTDataset::Delete;

    poDriver->RegisterSourceParser("SimpleSource", VRTParseCoreSources);
    poDriver->RegisterSourceParser("ComplexSource", VRTParseCoreSources);
    poDriver->RegisterSourceParser("AveragedSource", VRTParseCoreSources);
    poDriver->RegisterSourceParser("KernelFilteredSource",
                                   VRTParseKernelFilteredSource);

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
