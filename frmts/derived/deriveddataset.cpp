/*
 * deriveddataset.cpp: the "DERIVED" driver. A name
 * "DERIVED_SUBDATASET:<kind>:<dataset>" opens as a virtual dataset whose
 * bands each compute one quantity of the matching band of <dataset> with a
 * built-in pixel function.
 */
#include "derivedlist.h"

#include "vrt/vrtdataset.h"

#include "voxa_frmts.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cstring>

namespace
{

const VOXADerivedDatasetDescription asDDSDesc[] = {
    {"AMPLITUDE", "Amplitude of input bands", "mod", "complex", "Float64"},
    {"PHASE", "Phase of input bands", "phase", "complex", "Float64"},
    {"REAL", "Real part of input bands", "real", "complex", "Float64"},
    {"IMAG", "Imaginary part of input bands", "imag", "complex", "Float64"},
    {"CONJ", "Conjugate of input bands", "conj", "complex", "CFloat64"},
    {"INTENSITY", "Intensity (squared amplitude) of input bands",
     "intensity", "complex", "Float64"},
    {"LOGAMPLITUDE", "log10 of amplitude of input bands", "log10", "all",
     "Float64"},
};

constexpr const char *DERIVED_PREFIX = "DERIVED_SUBDATASET:";

class DerivedDataset final : public VRTDataset
{
  public:
    DerivedDataset(int nXSize, int nYSize) : VRTDataset(nXSize, nYSize)
    {
        /* The open road records the driver that opened it. */
        poDriver = nullptr;
        SetWritable(false);
    }

    static int Identify(VOXAOpenInfo *poOpenInfo)
    {
        return STARTS_WITH(poOpenInfo->pszFilename, DERIVED_PREFIX);
    }

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

VOXADataset *DerivedDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    const std::string osFilename(poOpenInfo->pszFilename);
    const size_t nPrefixLen = strlen(DERIVED_PREFIX);
    if (osFilename.compare(0, nPrefixLen, DERIVED_PREFIX) != 0 ||
        osFilename.size() <= nPrefixLen + 1)
        return nullptr;
    const size_t nColon = osFilename.find(':', nPrefixLen + 1);
    if (nColon == std::string::npos)
        return nullptr;
    const std::string osKind =
        osFilename.substr(nPrefixLen, nColon - nPrefixLen);
    const std::string osDatasetName = osFilename.substr(nColon + 1);

    QOXDebug("DerivedDataset::Open", "Derived dataset requested: %s",
             osKind.c_str());

    const VOXADerivedDatasetDescription *psDesc = nullptr;
    for (const auto &sDesc : asDDSDesc)
    {
        if (osKind == sDesc.pszDatasetName)
        {
            psDesc = &sDesc;
            break;
        }
    }
    if (psDesc == nullptr)
        return nullptr;
    const VOXADataType eOutType =
        VOXAGetDataTypeByName(psDesc->pszOutputPixelType);

    VOXADatasetH hSrcDS = VOXAOpen(osDatasetName.c_str(), VA_ReadOnly);
    if (hSrcDS == nullptr)
        return nullptr;
    VOXADataset *poSrcDS = VOXADataset::FromHandle(hSrcDS);
    const int nBands = poSrcDS->GetRasterCount();
    if (nBands == 0)
    {
        VOXAClose(hSrcDS);
        return nullptr;
    }

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    auto poDS = new DerivedDataset(nXSize, nYSize);

    poDS->SetMetadata(poSrcDS->GetMetadata());
    if (char **papszRPC = poSrcDS->GetMetadata("RPC"))
        poDS->SetMetadata(papszRPC, "RPC");
    poDS->SetSpatialRef(poSrcDS->GetSpatialRef());
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None)
        poDS->SetGeoTransform(adfGeoTransform);
    poDS->SetGCPs(poSrcDS->GetGCPCount(), poSrcDS->GetGCPs(),
                  poSrcDS->GetGCPSpatialRef());

    for (int nBand = 1; nBand <= nBands; ++nBand)
    {
        auto poBand =
            new VRTDerivedRasterBand(poDS, nBand, eOutType, nXSize, nYSize);
        poDS->SetBand(nBand, poBand);
        poBand->SetPixelFunctionName(psDesc->pszPixelFunction);
        poBand->SetSourceTransferType(
            poSrcDS->GetRasterBand(nBand)->GetRasterDataType());
        poBand->AddComplexSource(osDatasetName.c_str(), nBand, 0, 0, nXSize,
                                 nYSize, 0, 0, nXSize, nYSize);
    }
    VOXAClose(hSrcDS);

    VUQStatBufL sStat;
    if (VUQStatL(osDatasetName.c_str(), &sStat) == 0)
    {
        const std::string osPath = QOXGetPath(osDatasetName.c_str());
        const std::string osOvrName =
            "DERIVED_DATASET_" + osKind + "_" +
            QOXGetFilename(osDatasetName.c_str());
        const std::string osBase =
            QOXFormFilename(osPath.c_str(), osOvrName.c_str(), nullptr);
        poDS->oOvManager.Initialize(poDS, osBase.c_str());
    }
    return poDS;
}

}  // namespace

const VOXADerivedDatasetDescription *QOX_STDCALL
VOXAGetDerivedDatasetDescriptions(unsigned int *pnDescriptionCount)
{
    if (pnDescriptionCount != nullptr)
        *pnDescriptionCount =
            static_cast<unsigned int>(sizeof(asDDSDesc) / sizeof(asDDSDesc[0]));
    return asDDSDesc;
}

void QOX_STDCALL VOXARegister_Derived()
{
    if (VOXAGetDriverByName("DERIVED") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("DERIVED");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Derived datasets using VRT pixel functions");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/derived.html");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "NO");
    poDriver->OpenFunc = DerivedDataset::Open;
    poDriver->IdentifyFunc = DerivedDataset::Identify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
