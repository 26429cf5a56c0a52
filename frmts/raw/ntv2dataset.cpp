/*
 * ntv2dataset.cpp: the "NTv2" driver, horizontal datum grid-shift files
 * (".gsb") and the velocity grids of the same layout (".gvb").
 *
 * The file is a sequence of fixed records (16 bytes, 24 for velocity
 * grids): an overview header, then sub-grids, each a header followed by
 * its nodes. One sub-grid is one dataset; the others are listed as
 * subdatasets "NTv2:<index>:<path>". Nodes run south to north and east to
 * west, so every band starts at the sub-grid's last node and steps
 * backwards through the file.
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

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int NTV2_HEADER_RECORDS = 11;
constexpr int NTV2_NODE_SIZE = 16;
constexpr int NTV2_VELOCITY_NODE_SIZE = 24;
constexpr int NTV2_MAX_SUBGRIDS = 1023;

/* Sub-grid header records. */
constexpr int SUB_S_LAT = 4;
constexpr int SUB_N_LAT = 5;
constexpr int SUB_E_LONG = 6;
constexpr int SUB_W_LONG = 7;
constexpr int SUB_LAT_INC = 8;
constexpr int SUB_LONG_INC = 9;
constexpr int SUB_GS_COUNT = 10;

/* The 8-character value of a text record, cut at a zero byte and trimmed. */
QOXString RecordText(const unsigned char *pabyRecord)
{
    const char *pszValue = reinterpret_cast<const char *>(pabyRecord + 8);
    size_t nLen = 0;
    while (nLen < 8 && pszValue[nLen] != '\0')
        nLen++;
    QOXString osValue(pszValue, nLen);
    osValue.Trim();
    return osValue;
}

/* The 8-character keyword of a record, trimmed the same way. */
QOXString RecordKeyword(const unsigned char *pabyRecord)
{
    const char *pszKey = reinterpret_cast<const char *>(pabyRecord);
    size_t nLen = 0;
    while (nLen < 8 && pszKey[nLen] != '\0')
        nLen++;
    QOXString osKey(pszKey, nLen);
    osKey.Trim();
    return osKey;
}

/* A whole record: an 8-character keyword, then the value (the caller fills
 * the value bytes). */
void PutKeyword(unsigned char *pabyRecord, const char *pszKeyword)
{
    memset(pabyRecord, ' ', 8);
    memcpy(pabyRecord, pszKeyword, std::min<size_t>(strlen(pszKeyword), 8));
}

/* Text values are 8 blanks overlaid with at most 8 characters. */
void PutText(unsigned char *pabyRecord, const char *pszValue)
{
    memset(pabyRecord + 8, ' ', 8);
    if (pszValue != nullptr)
        memcpy(pabyRecord + 8, pszValue, std::min<size_t>(strlen(pszValue), 8));
}

void PutTextRecord(unsigned char *pabyRecord, const char *pszKeyword,
                   const char *pszValue)
{
    PutKeyword(pabyRecord, pszKeyword);
    PutText(pabyRecord, pszValue);
}

void PutIntRecord(unsigned char *pabyRecord, const char *pszKeyword, int nValue,
                  bool bBigEndian)
{
    PutKeyword(pabyRecord, pszKeyword);
    RawPutValue<int32_t>(pabyRecord + 8, nValue, bBigEndian);
    memset(pabyRecord + 12, 0, 4);
}

void PutDoubleRecord(unsigned char *pabyRecord, const char *pszKeyword,
                     double dfValue, bool bBigEndian)
{
    PutKeyword(pabyRecord, pszKeyword);
    RawPutValue<double>(pabyRecord + 8, dfValue, bBigEndian);
}

/* The byte order told by the first record's value: 0 little-endian,
 * 1 big-endian, -1 not a file of this format. */
int ByteOrderFromMark(const unsigned char *pabyRecord)
{
    static const unsigned char abyLE[4] = {0x0B, 0, 0, 0};
    static const unsigned char abyBE[4] = {0, 0, 0, 0x0B};
    if (memcmp(pabyRecord + 8, abyLE, 4) == 0)
        return 0;
    if (memcmp(pabyRecord + 8, abyBE, 4) == 0)
        return 1;
    return -1;
}

}  // namespace

class NTv2Dataset final : public RawDataset
{
    bool m_bMustSwap = false;
    VUQLFILE *fpImage = nullptr;
    int nRecordSize = NTV2_NODE_SIZE;
    vuq_l_offset nGridOffset = 0;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

    bool OpenGrid(const unsigned char *pabyHeader, vuq_l_offset nGridOffsetIn);
    bool IsBigEndian() const
    {
#ifdef QOX_LSB
        return m_bMustSwap;
#else
        return !m_bMustSwap;
#endif
    }
    std::string m_osStateAtOpen{};
    std::string StateBeyondHeaders();

  protected:
    const char *_GetProjectionRef() override;

  public:
    NTv2Dataset() = default;
    ~NTv2Dataset() override;

    void FlushCache(bool bAtClosing = false) override;
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

NTv2Dataset::~NTv2Dataset()
{
    NTv2Dataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

/* The auxiliary state as it would be saved, less the default-domain
 * metadata (which the headers hold). Compared with the same text taken at
 * open, it tells whether something without a place in the file (band
 * properties, a spatial reference, items of other domains) was changed and
 * must still reach the ".aux.xml". */
std::string NTv2Dataset::StateBeyondHeaders()
{
    QOXXMLNode *psTree = SerializeToXML(nullptr);
    if (psTree == nullptr)
        return std::string();
    QOXXMLNode *psIter = psTree->psFirstChild;
    while (psIter != nullptr)
    {
        QOXXMLNode *psNext = psIter->psNextSibling;
        if (psIter->eNodeType == QXT_Element &&
            EQUAL(psIter->pszValue, "Metadata") &&
            QOXGetXMLValue(psIter, "domain", "")[0] == '\0')
        {
            QOXRemoveXMLChild(psTree, psIter);
            QOXDestroyXMLNode(psIter);
        }
        psIter = psNext;
    }
    char *pszText = QOXSerializeXMLTree(psTree);
    std::string osText(pszText ? pszText : "");
    QOXFree(pszText);
    QOXDestroyXMLNode(psTree);
    return osText;
}

void NTv2Dataset::FlushCache(bool bAtClosing)
{
    if (eAccess == VA_Update && (GetPamFlags() & PAM_FLAG_DIRTY) != 0 &&
        fpImage != nullptr)
    {
        const size_t nHeaderSize =
            static_cast<size_t>(NTV2_HEADER_RECORDS) * nRecordSize;
        std::vector<unsigned char> abyOverview(nHeaderSize, 0);
        std::vector<unsigned char> abyGrid(nHeaderSize, 0);
        bool bRead = VUQFSeekL(fpImage, 0, SEEK_SET) == 0 &&
                     VUQFReadL(abyOverview.data(), nHeaderSize, 1, fpImage) ==
                         1 &&
                     VUQFSeekL(fpImage, nGridOffset, SEEK_SET) == 0 &&
                     VUQFReadL(abyGrid.data(), nHeaderSize, 1, fpImage) == 1;

        const bool bBigEndian = IsBigEndian();
        bool bSomeWithoutPlace = false;
        char **papszMD = VOXAMajorObject::GetMetadata("");
        for (char **papszIter = papszMD; bRead && papszIter && *papszIter;
             ++papszIter)
        {
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
            if (pszKey == nullptr)
                continue;
            if (pszValue == nullptr)
                pszValue = "";
            static const char *const apszOverviewText[] = {
                "GS_TYPE", "VERSION", "SYSTEM_F", "SYSTEM_T"};
            static const char *const apszOverviewDouble[] = {
                "MAJOR_F", "MINOR_F", "MAJOR_T", "MINOR_T"};
            static const char *const apszGridText[] = {"SUB_NAME", "PARENT",
                                                       "CREATED", "UPDATED"};
            bool bPlaced = false;
            for (int i = 0; i < 4 && !bPlaced; i++)
            {
                if (EQUAL(pszKey, apszOverviewText[i]))
                {
                    PutText(&abyOverview[static_cast<size_t>(3 + i) *
                                         nRecordSize],
                            pszValue);
                    bPlaced = true;
                }
                else if (EQUAL(pszKey, apszOverviewDouble[i]))
                {
                    RawPutValue<double>(
                        &abyOverview[static_cast<size_t>(7 + i) * nRecordSize +
                                     8],
                        QOXAtof(pszValue), bBigEndian);
                    bPlaced = true;
                }
                else if (EQUAL(pszKey, apszGridText[i]))
                {
                    PutText(&abyGrid[static_cast<size_t>(i) * nRecordSize],
                            pszValue);
                    bPlaced = true;
                }
            }
            if (!bPlaced)
                bSomeWithoutPlace = true;
            QOXFree(pszKey);
        }

        if (bRead &&
            VUQFSeekL(fpImage, 0, SEEK_SET) == 0 &&
            VUQFWriteL(abyOverview.data(), nHeaderSize, 1, fpImage) == 1 &&
            VUQFSeekL(fpImage, nGridOffset, SEEK_SET) == 0 &&
            VUQFWriteL(abyGrid.data(), nHeaderSize, 1, fpImage) == 1)
        {
            if (!bSomeWithoutPlace && StateBeyondHeaders() == m_osStateAtOpen)
                SetPamFlags(GetPamFlags() & ~PAM_FLAG_DIRTY);
        }
        else
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Cannot rewrite the headers of %s.", GetDescription());
        }
    }

    RawDataset::FlushCache(bAtClosing);
}

const char *NTv2Dataset::_GetProjectionRef()
{
    return RAW_WKT_WGS84_GEOGRAPHIC;
}

QOXErr NTv2Dataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

QOXErr NTv2Dataset::SetGeoTransform(double *padfTransform)
{
    if (!RawCheckGridTransformUpdate(eAccess, padfTransform, "NTv2"))
        return QE_Failure;
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));

    const size_t nHeaderSize =
        static_cast<size_t>(NTV2_HEADER_RECORDS) * nRecordSize;
    std::vector<unsigned char> abyHeader(nHeaderSize, 0);
    if (VUQFSeekL(fpImage, nGridOffset, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader.data(), nHeaderSize, 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Cannot read the sub-grid header of %s.", GetDescription());
        return QE_Failure;
    }
    const bool bBigEndian = IsBigEndian();
    const double *gt = adfGeoTransform;
    const auto Put = [&](int iRecord, double dfValue)
    {
        RawPutValue<double>(&abyHeader[static_cast<size_t>(iRecord) *
                                           nRecordSize +
                                       8],
                            dfValue, bBigEndian);
    };
    Put(SUB_S_LAT, ((nRasterYSize - 0.5) * gt[5] + gt[3]) * 3600.0);
    Put(SUB_N_LAT, (gt[5] * 0.5 + gt[3]) * 3600.0);
    Put(SUB_E_LONG, ((nRasterXSize - 0.5) * gt[1] + gt[0]) * -3600.0);
    Put(SUB_W_LONG, (gt[1] * 0.5 + gt[0]) * -3600.0);
    Put(SUB_LAT_INC, gt[5] * -3600.0);
    Put(SUB_LONG_INC, gt[1] * 3600.0);
    if (VUQFSeekL(fpImage, nGridOffset, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader.data(), nHeaderSize, 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Cannot write the sub-grid header of %s.", GetDescription());
        return QE_Failure;
    }
    return QE_None;
}

int NTv2Dataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "NTv2:"))
        return TRUE;
    if (poOpenInfo->nHeaderBytes < 64)
        return FALSE;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (!EQUALN(pszHeader, "NUM_OREC", 8))
        return FALSE;
    return EQUALN(pszHeader + 16, "NUM_SREC", 8) ||
           EQUALN(pszHeader + 24, "NUM_SREC", 8);
}

bool NTv2Dataset::OpenGrid(const unsigned char *pabyHeader,
                           vuq_l_offset nGridOffsetIn)
{
    nGridOffset = nGridOffsetIn;
    for (int i = 0; i < 4; i++)
    {
        const unsigned char *pabyRecord =
            pabyHeader + static_cast<size_t>(i) * nRecordSize;
        SetMetadataItem(RecordKeyword(pabyRecord).c_str(),
                        RecordText(pabyRecord).c_str());
    }

    const bool bBigEndian = IsBigEndian();
    const auto Get = [&](int iRecord)
    {
        return RawGetValue<double>(pabyHeader +
                                       static_cast<size_t>(iRecord) *
                                           nRecordSize +
                                       8,
                                   bBigEndian);
    };
    const double dfSLat = Get(SUB_S_LAT);
    const double dfNLat = Get(SUB_N_LAT);
    const double dfELong = Get(SUB_E_LONG);
    const double dfWLong = Get(SUB_W_LONG);
    const double dfLatInc = Get(SUB_LAT_INC);
    const double dfLongInc = Get(SUB_LONG_INC);
    if (dfLatInc == 0.0 || dfLongInc == 0.0)
        return false;

    const double dfXSize = floor((dfWLong - dfELong) / dfLongInc + 1.5);
    const double dfYSize = floor((dfNLat - dfSLat) / dfLatInc + 1.5);
    if (!(dfXSize >= 0 && dfXSize < std::numeric_limits<int>::max() &&
          dfYSize >= 0 && dfYSize < std::numeric_limits<int>::max()))
        return false;
    nRasterXSize = static_cast<int>(dfXSize);
    nRasterYSize = static_cast<int>(dfYSize);
    if (!VOXACheckDatasetDimensions(nRasterXSize, nRasterYSize))
        return false;
    if (nRasterXSize > std::numeric_limits<int>::max() / nRecordSize)
        return false;

    const int nBandCount = nRecordSize == NTV2_NODE_SIZE ? 4 : 6;
    static const char *const apszShiftNames[] = {
        "Latitude Offset (arc seconds)", "Longitude Offset (arc seconds)",
        "Latitude Error", "Longitude Error"};
    static const char *const apszVelocityNames[] = {
        "East velocity (mm/year)",       "North velocity (mm/year)",
        "Up velocity (mm/year)",         "East velocity Error (mm/year)",
        "North velocity Error (mm/year)", "Up velocity Error (mm/year)"};
    const uint64_t nRowBytes =
        static_cast<uint64_t>(nRasterXSize) * nRecordSize;
    for (int iBand = 0; iBand < nBandCount; iBand++)
    {
        const uint64_t nImgOffset =
            nGridOffset +
            static_cast<uint64_t>(NTV2_HEADER_RECORDS) * nRecordSize +
            4 * static_cast<uint64_t>(iBand) +
            static_cast<uint64_t>(nRasterXSize - 1) * nRecordSize +
            static_cast<uint64_t>(nRasterYSize - 1) * nRowBytes;
        auto poBand = new RawRasterBand(
            this, iBand + 1, fpImage, nImgOffset, -nRecordSize,
            -static_cast<int>(nRowBytes), VDT_Float32, !m_bMustSwap,
            RawRasterBand::OwnFP::No);
        SetBand(iBand + 1, poBand);
        poBand->SetDescription(nBandCount == 4 ? apszShiftNames[iBand]
                                               : apszVelocityNames[iBand]);
        if (nBandCount == 4 && iBand == 1)
            poBand->SetMetadataItem("positive_value", "west");
    }

    adfGeoTransform[0] = (-dfWLong - dfLongInc / 2.0) / 3600.0;
    adfGeoTransform[1] = dfLongInc / 3600.0;
    adfGeoTransform[2] = 0.0;
    adfGeoTransform[3] = (dfNLat + dfLatInc / 2.0) / 3600.0;
    adfGeoTransform[4] = 0.0;
    adfGeoTransform[5] = -dfLatInc / 3600.0;
    return true;
}

VOXADataset *NTv2Dataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    int nRequested = -1;
    QOXString osPath(poOpenInfo->pszFilename);
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "NTv2:"))
    {
        const char *pszRest = poOpenInfo->pszFilename + strlen("NTv2:");
        nRequested = atoi(pszRest);
        const char *pszColon = strchr(pszRest, ':');
        osPath = pszColon ? pszColon + 1 : "";
    }

    auto poDS = std::make_unique<NTv2Dataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = VUQFOpenL(osPath.c_str(),
                              poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (poDS->fpImage == nullptr)
        return nullptr;

    unsigned char abyFirst[64] = {};
    if (VUQFSeekL(poDS->fpImage, 0, SEEK_SET) != 0 ||
        VUQFReadL(abyFirst, sizeof(abyFirst), 1, poDS->fpImage) != 1)
        return nullptr;
    poDS->nRecordSize =
        EQUALN(reinterpret_cast<const char *>(abyFirst) + 24, "NUM_SREC", 8)
            ? NTV2_VELOCITY_NODE_SIZE
            : NTV2_NODE_SIZE;
    const int nRecordSize = poDS->nRecordSize;
    const size_t nHeaderSize =
        static_cast<size_t>(NTV2_HEADER_RECORDS) * nRecordSize;
    std::vector<unsigned char> abyHeader(nHeaderSize, 0);
    memcpy(abyHeader.data(), abyFirst, sizeof(abyFirst));
    if (VUQFReadL(abyHeader.data() + sizeof(abyFirst),
                  nHeaderSize - sizeof(abyFirst), 1, poDS->fpImage) != 1)
        return nullptr;

    const int nOrder = ByteOrderFromMark(abyHeader.data());
    if (nOrder < 0)
        return nullptr;
#ifdef QOX_LSB
    poDS->m_bMustSwap = nOrder == 1;
#else
    poDS->m_bMustSwap = nOrder == 0;
#endif
    const bool bBigEndian = nOrder == 1;

    const int nNumFile = RawGetValue<int32_t>(
        &abyHeader[static_cast<size_t>(2) * nRecordSize + 8], bBigEndian);
    if (nNumFile < 1 || nNumFile > NTV2_MAX_SUBGRIDS)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for NUM_FILE : %d",
                 nNumFile);
        return nullptr;
    }

    for (int i = 3; i <= 6; i++)
    {
        const unsigned char *pabyRecord =
            &abyHeader[static_cast<size_t>(i) * nRecordSize];
        poDS->SetMetadataItem(RecordKeyword(pabyRecord).c_str(),
                              RecordText(pabyRecord).c_str());
    }
    static const char *const apszAxes[] = {"MAJOR_F", "MINOR_F", "MAJOR_T",
                                           "MINOR_T"};
    for (int i = 0; i < 4; i++)
    {
        const double dfValue = RawGetValue<double>(
            &abyHeader[static_cast<size_t>(7 + i) * nRecordSize + 8],
            bBigEndian);
        poDS->SetMetadataItem(apszAxes[i],
                              QOXString().Printf("%.15g", dfValue).c_str());
    }

    vuq_l_offset nOffset =
        static_cast<vuq_l_offset>(NTV2_HEADER_RECORDS) * nRecordSize;
    for (int i = 0; i < nNumFile; i++)
    {
        if (VUQFSeekL(poDS->fpImage, nOffset, SEEK_SET) != 0 ||
            VUQFReadL(abyHeader.data(), nHeaderSize, 1, poDS->fpImage) != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot read header for subfile %d", i);
            return nullptr;
        }
        const QOXString osName = RecordText(abyHeader.data());
        if (i == nRequested || (nRequested < 0 && i == 0))
        {
            if (!poDS->OpenGrid(abyHeader.data(), nOffset))
                return nullptr;
        }
        if (nRequested < 0)
        {
            poDS->SetMetadataItem(
                QOXString().Printf("SUBDATASET_%d_NAME", i).c_str(),
                QOXString()
                    .Printf("NTv2:%d:%s", i, osPath.c_str())
                    .c_str(),
                "SUBDATASETS");
            poDS->SetMetadataItem(
                QOXString().Printf("SUBDATASET_%d_DESC", i).c_str(),
                osName.c_str(), "SUBDATASETS");
        }
        const uint32_t nCount = RawGetValue<uint32_t>(
            &abyHeader[static_cast<size_t>(SUB_GS_COUNT) * nRecordSize + 8],
            bBigEndian);
        nOffset += (static_cast<vuq_l_offset>(nCount) + NTV2_HEADER_RECORDS) *
                   nRecordSize;
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    if (poDS->eAccess == VA_Update)
        poDS->m_osStateAtOpen = poDS->StateBeyondHeaders();
    return poDS.release();
}

VOXADataset *NTv2Dataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBandsIn, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    if (eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create NTv2 file with unsupported data type '%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (nBandsIn != 4)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create NTv2 file with unsupported band number "
                 "'%d'.",
                 nBandsIn);
        return nullptr;
    }

    const bool bAppend =
        QSLFetchBoolean(papszOptions, "APPEND_SUBDATASET", FALSE) != FALSE;
    VUQLFILE *fp = VUQFOpenL(pszFilename, bAppend ? "rb+" : "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to open/create file `%s' failed.\n", pszFilename);
        return nullptr;
    }

    unsigned char abyHeader[NTV2_HEADER_RECORDS * NTV2_NODE_SIZE];
    bool bBigEndian = false;
    int nNumFile = 1;
    bool bOK = true;
    if (!bAppend)
    {
        const char *pszEndian = QSLFetchNameValue(papszOptions, "ENDIANNESS");
        bBigEndian = pszEndian != nullptr && !EQUAL(pszEndian, "LE");
        memset(abyHeader, 0, sizeof(abyHeader));
        PutIntRecord(abyHeader + 0 * 16, "NUM_OREC", 11, bBigEndian);
        PutIntRecord(abyHeader + 1 * 16, "NUM_SREC", 11, bBigEndian);
        PutIntRecord(abyHeader + 2 * 16, "NUM_FILE", 1, bBigEndian);
        PutTextRecord(
            abyHeader + 3 * 16, "GS_TYPE",
            QSLFetchNameValueDef(papszOptions, "GS_TYPE", "SECONDS"));
        PutTextRecord(abyHeader + 4 * 16, "VERSION",
                      QSLFetchNameValueDef(papszOptions, "VERSION", ""));
        PutTextRecord(abyHeader + 5 * 16, "SYSTEM_F",
                      QSLFetchNameValueDef(papszOptions, "SYSTEM_F", ""));
        PutTextRecord(abyHeader + 6 * 16, "SYSTEM_T",
                      QSLFetchNameValueDef(papszOptions, "SYSTEM_T", ""));
        PutDoubleRecord(abyHeader + 7 * 16, "MAJOR_F", 0.0, bBigEndian);
        PutDoubleRecord(abyHeader + 8 * 16, "MINOR_F", 0.0, bBigEndian);
        PutDoubleRecord(abyHeader + 9 * 16, "MAJOR_T", 0.0, bBigEndian);
        PutDoubleRecord(abyHeader + 10 * 16, "MINOR_T", 0.0, bBigEndian);
        bOK = VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fp) == 1;
    }
    else
    {
        unsigned char abyFirst[32] = {};
        const size_t nRead = VUQFReadL(abyFirst, 1, sizeof(abyFirst), fp);
        const int nOrder = nRead >= 16 ? ByteOrderFromMark(abyFirst) : -1;
        if (nOrder < 0)
        {
            VUQFCloseL(fp);
            return nullptr;
        }
        /* A velocity grid's records are 24 bytes: the 16-byte sub-grid
         * written here would break it. */
        if (nRead == sizeof(abyFirst) &&
            EQUALN(reinterpret_cast<const char *>(abyFirst) + 24, "NUM_SREC",
                   8))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Appending a sub-grid to a velocity grid file is not "
                     "supported.");
            VUQFCloseL(fp);
            return nullptr;
        }
        bBigEndian = nOrder == 1;
        unsigned char abyCount[4] = {};
        if (VUQFSeekL(fp, 40, SEEK_SET) != 0 ||
            VUQFReadL(abyCount, 4, 1, fp) != 1)
        {
            VUQFCloseL(fp);
            return nullptr;
        }
        nNumFile = RawGetValue<int32_t>(abyCount, bBigEndian) + 1;
        RawPutValue<int32_t>(abyCount, nNumFile, bBigEndian);
        bOK = VUQFSeekL(fp, 40, SEEK_SET) == 0 &&
              VUQFWriteL(abyCount, 4, 1, fp) == 1 &&
              VUQFSeekL(fp, 0, SEEK_END) == 0;
        const vuq_l_offset nEnd = VUQFTellL(fp);
        bOK = bOK && nEnd >= 16 && VUQFSeekL(fp, nEnd - 16, SEEK_SET) == 0;
    }

    /* Place-holder limits that give the requested size on reading; the
     * caller sets the real ones through SetGeoTransform. */
    memset(abyHeader, 0, sizeof(abyHeader));
    PutTextRecord(abyHeader + 0 * 16, "SUB_NAME",
                  QSLFetchNameValueDef(papszOptions, "SUB_NAME", ""));
    PutTextRecord(abyHeader + 1 * 16, "PARENT",
                  QSLFetchNameValueDef(papszOptions, "PARENT", "NONE"));
    PutTextRecord(abyHeader + 2 * 16, "CREATED",
                  QSLFetchNameValueDef(papszOptions, "CREATED", ""));
    PutTextRecord(abyHeader + 3 * 16, "UPDATED",
                  QSLFetchNameValueDef(papszOptions, "UPDATED", ""));
    PutDoubleRecord(abyHeader + 4 * 16, "S_LAT", 0.0, bBigEndian);
    PutDoubleRecord(abyHeader + 5 * 16, "N_LAT", nYSize - 1.0, bBigEndian);
    PutDoubleRecord(abyHeader + 6 * 16, "E_LONG", 1.0 - nXSize, bBigEndian);
    PutDoubleRecord(abyHeader + 7 * 16, "W_LONG", 0.0, bBigEndian);
    PutDoubleRecord(abyHeader + 8 * 16, "LAT_INC", 1.0, bBigEndian);
    PutDoubleRecord(abyHeader + 9 * 16, "LONG_INC", 1.0, bBigEndian);
    PutIntRecord(abyHeader + 10 * 16, "GS_COUNT",
                 static_cast<int>(static_cast<uint32_t>(
                     static_cast<uint64_t>(nXSize) * nYSize)),
                 bBigEndian);
    bOK = bOK && VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fp) == 1;

    /* Nodes: no shift, unknown (-1) accuracy. */
    unsigned char abyNode[NTV2_NODE_SIZE];
    RawPutValue<float>(abyNode + 0, 0.0f, bBigEndian);
    RawPutValue<float>(abyNode + 4, 0.0f, bBigEndian);
    RawPutValue<float>(abyNode + 8, -1.0f, bBigEndian);
    RawPutValue<float>(abyNode + 12, -1.0f, bBigEndian);
    const uint64_t nNodes = static_cast<uint64_t>(nXSize) * nYSize;
    constexpr uint64_t CHUNK_NODES = 4096;
    std::vector<unsigned char> abyChunk(CHUNK_NODES * NTV2_NODE_SIZE);
    for (uint64_t i = 0; i < CHUNK_NODES; i++)
        memcpy(&abyChunk[i * NTV2_NODE_SIZE], abyNode, NTV2_NODE_SIZE);
    for (uint64_t nDone = 0; bOK && nDone < nNodes;)
    {
        const uint64_t nNow = std::min(CHUNK_NODES, nNodes - nDone);
        bOK = VUQFWriteL(abyChunk.data(), NTV2_NODE_SIZE,
                         static_cast<size_t>(nNow),
                         fp) == static_cast<size_t>(nNow);
        nDone += nNow;
    }

    unsigned char abyEnd[NTV2_NODE_SIZE];
    memcpy(abyEnd, "END     ", 8);
    memset(abyEnd + 8, 0, 8);
    bOK = bOK && VUQFWriteL(abyEnd, sizeof(abyEnd), 1, fp) == 1;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to write %s.",
                 pszFilename);
        return nullptr;
    }

    if (nNumFile == 1)
        return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
    const QOXString osName =
        QOXString().Printf("NTv2:%d:%s", nNumFile - 1, pszFilename);
    return VOXADataset::FromHandle(VOXAOpen(osName.c_str(), VA_Update));
}

void QOX_STDCALL VOXARegister_NTv2()
{
    if (VOXAGetDriverByName("NTv2") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("NTv2");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "NTv2 Datum Grid Shift");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "gsb gvb");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Float32");

    poDriver->OpenFunc = NTv2Dataset::Open;
    poDriver->IdentifyFunc = NTv2Dataset::Identify;
    poDriver->CreateFunc = NTv2Dataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
