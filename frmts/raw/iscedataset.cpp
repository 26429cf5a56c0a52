/*
 * iscedataset.cpp: the "ISCE" driver, radar-interferometry rasters whose
 * pixels lie in one raw file described by an XML document named like the
 * data file with ".xml" added ("imageFile" root, "property" and
 * "component" children).
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

const char *const apszISCEDatatypes[][2] = {
    {"BYTE", "Byte"},       {"CHAR", "Byte"},      {"SHORT", "Int16"},
    {"INT", "Int32"},       {"LONG", "Int64"},     {"FLOAT", "Float32"},
    {"DOUBLE", "Float64"},  {"CBYTE", "Unknown"},  {"CCHAR", "Unknown"},
    {"CSHORT", "CInt16"},   {"CINT", "CInt32"},    {"CLONG", "CInt64"},
    {"CFLOAT", "CFloat32"}, {"CDOUBLE", "CFloat64"}};

const char *ISCETypeToPixelTypeName(const char *pszISCE)
{
    for (const auto &apszPair : apszISCEDatatypes)
        if (EQUAL(pszISCE, apszPair[0]))
            return apszPair[1];
    return nullptr;
}

/* Empty for the types the format has no name for. */
const char *PixelTypeToISCEName(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte:
            return "BYTE";
        case VDT_Int16:
            return "SHORT";
        case VDT_Int32:
            return "INT";
        case VDT_Int64:
            return "LONG";
        case VDT_Float32:
            return "FLOAT";
        case VDT_Float64:
            return "DOUBLE";
        case VDT_CInt16:
            return "CSHORT";
        case VDT_CInt32:
            return "CINT";
        case VDT_CFloat32:
            return "CFLOAT";
        case VDT_CFloat64:
            return "CDOUBLE";
        default:
            return "";
    }
}

const char *const apszSchemeNames[] = {"BIL", "BIP", "BSQ"};

/* Appends <property name="pszName"><value>pszValue</value></property>. */
void AddProperty(QOXXMLNode *psParent, const char *pszName,
                 const char *pszValue)
{
    QOXXMLNode *psProp = QOXCreateXMLNode(psParent, QXT_Element, "property");
    QOXAddXMLAttributeAndValue(psProp, "name", pszName);
    QOXCreateXMLElementAndValue(psProp, "value", pszValue);
}

/* Enough digits that a value read and written back is the same double. */
std::string FormatDouble(double dfValue)
{
    char szBuf[64];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.17g", dfValue);
    return szBuf;
}

bool IsReservedKey(const char *pszKey, bool bWithCoordinates)
{
    static const char *const apszReserved[] = {
        "WIDTH", "LENGTH", "NUMBER_BANDS", "DATA_TYPE", "SCHEME", "BYTE_ORDER"};
    for (const char *pszName : apszReserved)
        if (EQUAL(pszKey, pszName))
            return true;
    if (bWithCoordinates)
    {
        static const char *const apszCoords[] = {
            "Coordinate1startingValue", "Coordinate1delta",
            "Coordinate2startingValue", "Coordinate2delta"};
        for (const char *pszName : apszCoords)
            if (EQUAL(pszKey, pszName))
                return true;
    }
    return false;
}

}  // namespace

class ISCEDataset final : public RawDataset
{
    enum Scheme
    {
        BIL = 0,
        BIP = 1,
        BSQ = 2
    };

    VUQLFILE *fpImage = nullptr;
    std::string osXMLFilename{};
    Scheme eScheme = BIL;
    /* Pixels of opened big-endian files stay big-endian, so the rewritten
     * XML keeps saying so. */
    bool bBigEndian = false;

  public:
    ISCEDataset() = default;
    ~ISCEDataset() override;

    void FlushCache(bool bAtClosing = false) override;
    char **GetFileList() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

class ISCERasterBand final : public RawRasterBand
{
  public:
    using RawRasterBand::RawRasterBand;
};

static std::string IsceXmlPath(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr)
        return std::string();
    const std::string osXMLName =
        std::string(poOpenInfo->pszFilename) + ".xml";
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles != nullptr)
    {
        const int iFile = QSLFindString(papszSiblingFiles,
                                        QOXGetFilename(osXMLName.c_str()));
        if (iFile < 0)
            return std::string();
        return QOXFormFilename(QOXGetPath(poOpenInfo->pszFilename),
                               papszSiblingFiles[iFile], nullptr);
    }
    VUQStatBufL sStat;
    if (VUQStatL(osXMLName.c_str(), &sStat) != 0)
        return std::string();
    return osXMLName;
}

ISCEDataset::~ISCEDataset()
{
    ISCEDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

char **ISCEDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    return QSLAddString(papszFileList, osXMLFilename.c_str());
}

void ISCEDataset::FlushCache(bool bAtClosing)
{
    RawDataset::FlushCache(bAtClosing);
    if (eAccess != VA_Update || nBands == 0)
        return;

    VOXARasterBand *poBand = GetRasterBand(1);
    QOXXMLNode *psDocNode = QOXCreateXMLNode(nullptr, QXT_Element, "imageFile");
    QOXXMLTreeCloser oTree(psDocNode);

    AddProperty(psDocNode, "WIDTH", QOXSPrintf("%d", nRasterXSize));
    AddProperty(psDocNode, "LENGTH", QOXSPrintf("%d", nRasterYSize));
    AddProperty(psDocNode, "NUMBER_BANDS", QOXSPrintf("%d", nBands));
    AddProperty(psDocNode, "DATA_TYPE",
                PixelTypeToISCEName(poBand->GetRasterDataType()));
    AddProperty(psDocNode, "SCHEME", apszSchemeNames[eScheme]);
    AddProperty(psDocNode, "BYTE_ORDER", bBigEndian ? "b" : "l");
    AddProperty(psDocNode, "ACCESS_MODE", "read");
    AddProperty(psDocNode, "FILE_NAME", QOXGetBasename(osXMLFilename.c_str()));

    char **papszISCEMetadata = GetMetadata("ISCE");
    for (int i = 0; papszISCEMetadata && papszISCEMetadata[i]; i++)
    {
        char **papszTokens = QSLTokenizeString2(
            papszISCEMetadata[i], "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        if (QSLCount(papszTokens) != 2)
        {
            QOXDebug("ISCE",
                     "Line of header file could not be split at = into two "
                     "elements: %s",
                     papszISCEMetadata[i]);
            QSLDestroy(papszTokens);
            continue;
        }
        if (!IsReservedKey(papszTokens[0], false))
            AddProperty(psDocNode, papszTokens[0], papszTokens[1]);
        QSLDestroy(papszTokens);
    }

    QOXXMLNode *apsCoords[2] = {};
    for (int i = 0; i < 2; i++)
    {
        QOXXMLNode *psCoord =
            QOXCreateXMLNode(psDocNode, QXT_Element, "component");
        QOXAddXMLAttributeAndValue(psCoord, "name",
                                   i == 0 ? "Coordinate1" : "Coordinate2");
        QOXCreateXMLElementAndValue(psCoord, "factorymodule", "isceobj.Image");
        QOXCreateXMLElementAndValue(psCoord, "factoryname", "createCoordinate");
        if (i == 0)
            QOXCreateXMLElementAndValue(
                psCoord, "doc", "First coordinate of a 2D image (width).");
        AddProperty(psCoord, "name", "ImageCoordinate_name");
        AddProperty(psCoord, "family", "ImageCoordinate");
        AddProperty(psCoord, "size",
                    QOXSPrintf("%d", i == 0 ? nRasterXSize : nRasterYSize));
        apsCoords[i] = psCoord;
    }

    double adfGeoTransform[6];
    if (VOXAPamDataset::GetGeoTransform(adfGeoTransform) == QE_None)
    {
        if (adfGeoTransform[2] != 0.0 || adfGeoTransform[4] != 0.0)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "ISCE format do not support geotransform with rotation, "
                     "discarding info.");
        }
        else
        {
            AddProperty(apsCoords[0], "startingValue",
                        FormatDouble(adfGeoTransform[0]).c_str());
            AddProperty(apsCoords[0], "delta",
                        FormatDouble(adfGeoTransform[1]).c_str());
            AddProperty(apsCoords[1], "startingValue",
                        FormatDouble(adfGeoTransform[3]).c_str());
            AddProperty(apsCoords[1], "delta",
                        FormatDouble(adfGeoTransform[5]).c_str());
        }
    }

    QOXSerializeXMLTreeToFile(psDocNode, osXMLFilename.c_str());
}

VOXADataset *ISCEDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    return Open(poOpenInfo, true);
}

VOXADataset *ISCEDataset::Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck)
{
    const std::string osXMLFilename = IsceXmlPath(poOpenInfo);
    if (osXMLFilename.empty() || poOpenInfo->fpL == nullptr)
        return nullptr;

    QOXXMLTreeCloser oXML(QOXParseXMLFile(osXMLFilename.c_str()));
    QOXXMLNode *psImageFile = oXML.getDocumentElement();
    if (psImageFile == nullptr || strcmp(psImageFile->pszValue, "imageFile") != 0)
        return nullptr;

    char **papszXmlProps = nullptr;
    for (QOXXMLNode *psCur = psImageFile->psFirstChild; psCur != nullptr;
         psCur = psCur->psNextSibling)
    {
        if (psCur->eNodeType != QXT_Element)
            continue;
        if (strcmp(psCur->pszValue, "property") == 0)
        {
            const char *pszName = QOXGetXMLValue(psCur, "name", nullptr);
            const char *pszValue = QOXGetXMLValue(psCur, "value", nullptr);
            if (pszName != nullptr && pszValue != nullptr)
                papszXmlProps =
                    QSLSetNameValue(papszXmlProps, pszName, pszValue);
        }
        else if (strcmp(psCur->pszValue, "component") == 0)
        {
            const char *pszCompName = QOXGetXMLValue(psCur, "name", nullptr);
            if (pszCompName == nullptr || (!EQUAL(pszCompName, "Coordinate1") &&
                                           !EQUAL(pszCompName, "Coordinate2")))
                continue;
            for (QOXXMLNode *psProp = psCur->psFirstChild; psProp != nullptr;
                 psProp = psProp->psNextSibling)
            {
                if (psProp->eNodeType != QXT_Element ||
                    strcmp(psProp->pszValue, "property") != 0)
                    continue;
                const char *pszName = QOXGetXMLValue(psProp, "name", nullptr);
                if (pszName == nullptr || (!EQUAL(pszName, "startingValue") &&
                                           !EQUAL(pszName, "delta")))
                    continue;
                const char *pszValue =
                    QOXGetXMLValue(psProp, "value", nullptr);
                if (pszValue == nullptr)
                    continue;
                const std::string osKey = std::string(pszCompName) + pszName;
                papszXmlProps =
                    QSLSetNameValue(papszXmlProps, osKey.c_str(), pszValue);
            }
        }
    }
    std::unique_ptr<char *, decltype(&QSLDestroy)> oProps(papszXmlProps,
                                                          QSLDestroy);

    const char *pszWidth = QSLFetchNameValue(papszXmlProps, "WIDTH");
    const char *pszLength = QSLFetchNameValue(papszXmlProps, "LENGTH");
    const char *pszBands = QSLFetchNameValue(papszXmlProps, "NUMBER_BANDS");
    const char *pszDataType = QSLFetchNameValue(papszXmlProps, "DATA_TYPE");
    const char *pszScheme = QSLFetchNameValue(papszXmlProps, "SCHEME");
    if (pszWidth == nullptr || pszLength == nullptr || pszBands == nullptr ||
        pszDataType == nullptr || pszScheme == nullptr)
        return nullptr;

    const int nWidth = RawHeaderAtoi(pszWidth);
    const int nHeight = RawHeaderAtoi(pszLength);
    const int nBands = RawHeaderAtoi(pszBands);
    if (!VOXACheckDatasetDimensions(nWidth, nHeight) ||
        !VOXACheckBandCount(nBands, FALSE))
        return nullptr;

    auto poDS = std::make_unique<ISCEDataset>();
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nHeight;
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->osXMLFilename = osXMLFilename;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    const char *pszTypeName = ISCETypeToPixelTypeName(pszDataType);
    if (pszTypeName == nullptr)
        return nullptr;
    const VOXADataType eDataType = VOXAGetDataTypeByName(pszTypeName);
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (nDTSize == 0)
        return nullptr;

    const char *pszByteOrder = QSLFetchNameValue(papszXmlProps, "BYTE_ORDER");
    poDS->bBigEndian = pszByteOrder != nullptr && EQUAL(pszByteOrder, "b");

    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    bool bIntOverflow = false;
    if (EQUAL(pszScheme, "BIL"))
    {
        poDS->eScheme = BIL;
        if (nWidth > std::numeric_limits<int>::max() / (nDTSize * nBands))
            bIntOverflow = true;
        else
        {
            nPixelOffset = nDTSize;
            nLineOffset = nPixelOffset * nWidth * nBands;
            nBandOffset = static_cast<vuq_l_offset>(nDTSize) * nWidth;
        }
    }
    else if (EQUAL(pszScheme, "BIP"))
    {
        poDS->eScheme = BIP;
        if (nWidth > std::numeric_limits<int>::max() / (nDTSize * nBands))
            bIntOverflow = true;
        else
        {
            nPixelOffset = nDTSize * nBands;
            nLineOffset = nPixelOffset * nWidth;
            nBandOffset = nDTSize;
            if (nBands > 1 &&
                nLineOffset < std::numeric_limits<int>::max() / nBands)
            {
                /* Older writers multiplied the line step by the band count
                 * once too often; such files are recognised by their size. */
                vuq_l_offset nFileSize = 0;
                if (VUQFSeekL(poDS->fpImage, 0, SEEK_END) == 0)
                    nFileSize = VUQFTellL(poDS->fpImage);
                const uint64_t nExpected =
                    (static_cast<uint64_t>(nBands) * (nHeight - 1) + 1) *
                    static_cast<uint64_t>(nDTSize) * nWidth * nBands;
                if (nFileSize == nExpected)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "This file has been incorrectly generated by an "
                             "older VOXA version whose line offset "
                             "computation was erroneous. Taking that into "
                             "account, but the file should be re-encoded "
                             "ideally");
                    nLineOffset = nLineOffset * nBands;
                }
            }
        }
    }
    else if (EQUAL(pszScheme, "BSQ"))
    {
        poDS->eScheme = BSQ;
        if (nWidth > std::numeric_limits<int>::max() / nDTSize)
            bIntOverflow = true;
        else
        {
            nPixelOffset = nDTSize;
            nLineOffset = nPixelOffset * nWidth;
            nBandOffset = static_cast<vuq_l_offset>(nLineOffset) * nHeight;
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Unknown scheme \"%s\" within ISCE raster.", pszScheme);
        return nullptr;
    }
    if (bIntOverflow)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }

    if (bFileSizeCheck &&
        !RAWDatasetCheckMemoryUsage(nWidth, nHeight, nBands, nDTSize,
                                    nPixelOffset, nLineOffset, 0, nBandOffset,
                                    poDS->fpImage))
        return nullptr;

    for (int b = 0; b < nBands; b++)
    {
        poDS->SetBand(
            b + 1,
            new ISCERasterBand(poDS.get(), b + 1, poDS->fpImage,
                               nBandOffset * b, nPixelOffset, nLineOffset,
                               eDataType,
                               poDS->bBigEndian
                                   ? RawRasterBand::ByteOrder::BigEndian
                                   : RawRasterBand::ByteOrder::LittleEndian,
                               RawRasterBand::OwnFP::No));
    }

    const char *pszX0 =
        QSLFetchNameValue(papszXmlProps, "Coordinate1startingValue");
    const char *pszDX = QSLFetchNameValue(papszXmlProps, "Coordinate1delta");
    const char *pszY0 =
        QSLFetchNameValue(papszXmlProps, "Coordinate2startingValue");
    const char *pszDY = QSLFetchNameValue(papszXmlProps, "Coordinate2delta");
    if (pszX0 && pszDX && pszY0 && pszDY)
    {
        double adfGeoTransform[6] = {QOXAtof(pszX0), QOXAtof(pszDX), 0.0,
                                     QOXAtof(pszY0), 0.0, QOXAtof(pszDY)};
        poDS->VOXAPamDataset::SetGeoTransform(adfGeoTransform);
        poDS->SetProjection(RAW_WKT_WGS84_GEOGRAPHIC);
    }

    for (int i = 0; papszXmlProps[i] != nullptr; i++)
    {
        char **papszTokens = QSLTokenizeString2(
            papszXmlProps[i], "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        if (QSLCount(papszTokens) >= 2 && !IsReservedKey(papszTokens[0], true))
            poDS->VOXAPamDataset::SetMetadataItem(papszTokens[0],
                                                  papszTokens[1], "ISCE");
        QSLDestroy(papszTokens);
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *ISCEDataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBands, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    const char *pszScheme =
        QSLFetchNameValueDef(papszOptions, "SCHEME", "BIP");

    if (!RawCreateStubImageFile(pszFilename))
        return nullptr;

    QOXXMLNode *psDocNode = QOXCreateXMLNode(nullptr, QXT_Element, "imageFile");
    QOXXMLTreeCloser oTree(psDocNode);
    AddProperty(psDocNode, "WIDTH", QOXSPrintf("%d", nXSize));
    AddProperty(psDocNode, "LENGTH", QOXSPrintf("%d", nYSize));
    AddProperty(psDocNode, "NUMBER_BANDS", QOXSPrintf("%d", nBands));
    AddProperty(psDocNode, "DATA_TYPE", PixelTypeToISCEName(eType));
    AddProperty(psDocNode, "SCHEME", pszScheme);
    AddProperty(psDocNode, "BYTE_ORDER", "l");

    const std::string osXMLFilename = std::string(pszFilename) + ".xml";
    if (!QOXSerializeXMLTreeToFile(psDocNode, osXMLFilename.c_str()))
        return nullptr;

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_RASTER | VOXA_OF_UPDATE);
    return Open(&oOpenInfo, false);
}

void QOX_STDCALL VOXARegister_ISCE()
{
    if (VOXAGetDriverByName("ISCE") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ISCE");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ISCE raster");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/isce.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 Int32 Int64 Float32 Float64 CInt16 "
                              "CInt64 CFloat32  CFloat64");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='SCHEME' type='string-select'>"
        "       <Value>BIP</Value>"
        "       <Value>BIL</Value>"
        "       <Value>BSQ</Value>"
        "   </Option>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = static_cast<VOXADataset *(*)(VOXAOpenInfo *)>(
        &ISCEDataset::Open);
    poDriver->CreateFunc = ISCEDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
