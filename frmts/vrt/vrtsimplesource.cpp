/*
 * vrtsimplesource.cpp: the source interface and the simple source, which
 * copies a window of one band of another dataset into a window of the
 * virtual band. The source dataset is opened on first need through a
 * pooled proxy, shared by the sources of one document that name the same
 * file with the same open options. Also the mapping of a request on the
 * virtual band onto the source, which every window-copying source uses.
 */
#include "vrtdataset.h"

#include "voxa_proxy.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_vuq.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      VRTSource defaults                                                  */
/* ------------------------------------------------------------------------ */

VRTSource::~VRTSource() = default;

void VRTSource::GetFileList(char *** /* ppapszFileList */, int * /* pnSize */,
                            int * /* pnMaxSize */,
                            QOXHashSet * /* hSetFiles */)
{
}

QOXErr VRTSource::FlushCache(bool /* bAtClosing */)
{
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTSimpleSource::VRTSimpleSource() = default;

VRTSimpleSource::VRTSimpleSource(const VRTSimpleSource *poSrcSource,
                                 double dfXDstRatio, double dfYDstRatio)
    : m_poMapSharedSources(poSrcSource->m_poMapSharedSources),
      m_poRasterBand(poSrcSource->m_poRasterBand),
      m_poMaskBandMainBand(poSrcSource->m_poMaskBandMainBand),
      m_aosOpenOptions(poSrcSource->m_aosOpenOptions),
      m_nBand(poSrcSource->m_nBand),
      m_bGetMaskBand(poSrcSource->m_bGetMaskBand),
      m_dfSrcXOff(poSrcSource->m_dfSrcXOff),
      m_dfSrcYOff(poSrcSource->m_dfSrcYOff),
      m_dfSrcXSize(poSrcSource->m_dfSrcXSize),
      m_dfSrcYSize(poSrcSource->m_dfSrcYSize),
      m_dfDstXOff(poSrcSource->m_dfDstXOff * dfXDstRatio),
      m_dfDstYOff(poSrcSource->m_dfDstYOff * dfYDstRatio),
      m_dfDstXSize(poSrcSource->m_dfDstXSize * dfXDstRatio),
      m_dfDstYSize(poSrcSource->m_dfDstYSize * dfYDstRatio),
      m_bNoDataSet(poSrcSource->m_bNoDataSet),
      m_dfNoDataValue(poSrcSource->m_dfNoDataValue),
      m_nMaxValue(poSrcSource->m_nMaxValue),
      m_nExplicitSharedStatus(poSrcSource->m_nExplicitSharedStatus),
      m_osSrcDSName(poSrcSource->m_osSrcDSName),
      m_bDropRefOnSrcBand(poSrcSource->m_bDropRefOnSrcBand)
{
}

VRTSimpleSource::~VRTSimpleSource()
{
    if (!m_bDropRefOnSrcBand)
        return;
    VOXARasterBand *poBand =
        m_poMaskBandMainBand != nullptr ? m_poMaskBandMainBand : m_poRasterBand;
    if (poBand != nullptr && poBand->GetDataset() != nullptr)
        poBand->GetDataset()->ReleaseRef();
}

/* ------------------------------------------------------------------------ */
/*      Setters                                                             */
/* ------------------------------------------------------------------------ */

void VRTSimpleSource::SetSrcBand(VOXARasterBand *poNewSrcBand)
{
    m_poRasterBand = poNewSrcBand;
    m_nBand = poNewSrcBand->GetBand();
    VOXADataset *poDS = poNewSrcBand->GetDataset();
    if (poDS != nullptr)
    {
        m_osSrcDSName = poDS->GetDescription();
        m_aosOpenOptions = QOXStringList(
            static_cast<QSLConstList>(poDS->GetOpenOptions()));
    }
}

void VRTSimpleSource::SetSrcBand(const char *pszFilename, int nBand)
{
    m_nBand = nBand;
    m_osSrcDSName = pszFilename;
}

void VRTSimpleSource::SetSrcMaskBand(VOXARasterBand *poNewSrcBand)
{
    m_poRasterBand = poNewSrcBand->GetMaskBand();
    m_poMaskBandMainBand = poNewSrcBand;
    m_nBand = poNewSrcBand->GetBand();
    VOXADataset *poDS = poNewSrcBand->GetDataset();
    if (poDS != nullptr)
    {
        m_osSrcDSName = poDS->GetDescription();
        m_aosOpenOptions = QOXStringList(
            static_cast<QSLConstList>(poDS->GetOpenOptions()));
    }
    m_bGetMaskBand = true;
}

namespace
{
/* Values within 0.001 of an integer are taken as that integer. */
double VRTRoundIfCloseToInt(double dfValue)
{
    const double dfRounded = std::floor(dfValue + 0.5);
    return std::fabs(dfValue - dfRounded) < 1e-3 ? dfRounded : dfValue;
}
}  // namespace

void VRTSimpleSource::SetSrcWindow(double dfNewXOff, double dfNewYOff,
                                   double dfNewXSize, double dfNewYSize)
{
    m_dfSrcXOff = VRTRoundIfCloseToInt(dfNewXOff);
    m_dfSrcYOff = VRTRoundIfCloseToInt(dfNewYOff);
    m_dfSrcXSize = VRTRoundIfCloseToInt(dfNewXSize);
    m_dfSrcYSize = VRTRoundIfCloseToInt(dfNewYSize);
}

void VRTSimpleSource::SetDstWindow(double dfNewXOff, double dfNewYOff,
                                   double dfNewXSize, double dfNewYSize)
{
    m_dfDstXOff = VRTRoundIfCloseToInt(dfNewXOff);
    m_dfDstYOff = VRTRoundIfCloseToInt(dfNewYOff);
    m_dfDstXSize = VRTRoundIfCloseToInt(dfNewXSize);
    m_dfDstYSize = VRTRoundIfCloseToInt(dfNewYSize);
}

void VRTSimpleSource::SetNoDataValue(double dfNewNoDataValue)
{
    if (dfNewNoDataValue == -1234.56)
    {
        m_bNoDataSet = FALSE;
        m_dfNoDataValue = -1234.56;
        return;
    }
    m_bNoDataSet = TRUE;
    m_dfNoDataValue = dfNewNoDataValue;
}

void VRTSimpleSource::SetResampling(const char *pszResampling)
{
    m_osResampling = pszResampling != nullptr ? pszResampling : "";
}

bool VRTSimpleSource::IsSrcWinSet() const
{
    return m_dfSrcXOff != -1 || m_dfSrcYOff != -1 || m_dfSrcXSize != -1 ||
           m_dfSrcYSize != -1;
}

bool VRTSimpleSource::IsDstWinSet() const
{
    return m_dfDstXOff != -1 || m_dfDstXSize != -1 || m_dfDstYOff != -1 ||
           m_dfDstYSize != -1;
}

void VRTSimpleSource::UnsetPreservedRelativeFilenames()
{
    m_bRelativeToVRTOri = -1;
    m_osSourceFileNameOri = "";
}

double VRTSimpleSource::GetAdjustedNoDataValue() const
{
    if (m_bNoDataSet)
    {
        VOXARasterBand *poBand = GetRasterBand();
        if (poBand != nullptr && poBand->GetRasterDataType() == VDT_Float32)
            return VOXASnapToFloatMax(m_dfNoDataValue);
    }
    return m_dfNoDataValue;
}

/* ------------------------------------------------------------------------ */
/*      File names                                                          */
/* ------------------------------------------------------------------------ */

namespace
{

constexpr const char *apszSpecialSyntax[] = {
    "HDF5:\"{FILENAME}\":{ANY}", "HDF5:{FILENAME}:{ANY}",
    "NETCDF:\"{FILENAME}\":{ANY}", "NETCDF:{FILENAME}:{ANY}",
    "NITF_IM:{ANY}:{FILENAME}",    "PDF:{ANY}:{FILENAME}",
    "RASTERLITE:{FILENAME},{ANY}", "TILEDB:\"{FILENAME}\":{ANY}",
    "TILEDB:{FILENAME}:{ANY}"};

/* The prefix of a pattern: up to and including the first colon, plus a
 * double quote when one follows. */
std::string VRTPatternPrefix(const char *pszSyntax)
{
    const char *pszColon = strchr(pszSyntax, ':');
    std::string osPrefix(pszSyntax, pszColon - pszSyntax + 1);
    if (pszColon[1] == '"')
        osPrefix += '"';
    return osPrefix;
}

/* Locates the file part of a name matching a pattern whose prefix it
 * begins with. Returns false when it cannot be found. nStart and nLen
 * delimit the file part within the name. */
bool VRTLocateFilePart(const char *pszSyntax, const std::string &osPrefix,
                       const std::string &osName, size_t &nStart,
                       size_t &nLen)
{
    const char *pszAfterPrefix = pszSyntax + osPrefix.size();
    if (STARTS_WITH(pszAfterPrefix, "{FILENAME}"))
    {
        const char chTerminator = pszAfterPrefix[strlen("{FILENAME}")];
        const std::string osRest = osName.substr(osPrefix.size());
        size_t nSearchFrom = 0;
        if (osRest.size() >= 3 && isalpha(static_cast<unsigned char>(osRest[0])) &&
            osRest[1] == ':' && (osRest[2] == '/' || osRest[2] == '\\'))
            nSearchFrom = 2;
        const size_t nPos = osRest.find(chTerminator, nSearchFrom);
        if (nPos == std::string::npos)
            return false;
        nStart = osPrefix.size();
        nLen = nPos;
        return true;
    }
    if (STARTS_WITH(pszAfterPrefix, "{ANY}"))
    {
        const size_t nLastColon = osName.rfind(':');
        if (nLastColon == std::string::npos)
            return false;
        nStart = nLastColon + 1;
        if (nStart < osName.size() &&
            (osName[nStart] == '/' || osName[nStart] == '\\') &&
            nLastColon > 2 && osName[nLastColon - 2] == ':')
            nStart -= 2;
        nLen = osName.size() - nStart;
        return true;
    }
    return false;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Reading the element                                                 */
/* ------------------------------------------------------------------------ */

QOXErr VRTSimpleSource::XMLInit(const QOXXMLNode *psSrc,
                                const char *pszVRTPath,
                                VRTSharedSourceMap &oMap)
{
    m_poMapSharedSources = &oMap;
    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psSrc);

    m_osResampling = QOXGetXMLValue(psNode, "resampling", "");

    QOXXMLNode *psSourceFileNameNode = QOXGetXMLNode(psNode, "SourceFilename");
    const char *pszFilename =
        psSourceFileNameNode != nullptr
            ? QOXGetXMLValue(psSourceFileNameNode, nullptr, nullptr)
            : nullptr;
    if (pszFilename == nullptr || pszFilename[0] == '\0')
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Missing <SourceFilename> element in VRTRasterBand.");
        return QE_Failure;
    }

    m_osSourceFileNameOri = pszFilename;
    m_bRelativeToVRTOri =
        atoi(QOXGetXMLValue(psSourceFileNameNode, "relativetoVRT", "0"));
    const char *pszShared =
        QOXGetXMLValue(psSourceFileNameNode, "shared", nullptr);
    if (pszShared == nullptr)
        pszShared = QOXGetConfigOption("VRT_SHARED_SOURCE", nullptr);
    if (pszShared != nullptr)
        m_nExplicitSharedStatus = QOXTestBool(pszShared);

    /* Source dataset name. */
    if (pszVRTPath == nullptr || m_bRelativeToVRTOri == 0)
    {
        m_osSrcDSName = pszFilename;
    }
    else
    {
        const std::string osName(pszFilename);
        bool bDone = false;
        for (const char *pszSyntax : apszSpecialSyntax)
        {
            const std::string osPrefix = VRTPatternPrefix(pszSyntax);
            if (!STARTS_WITH_CI(pszFilename, osPrefix.c_str()))
                continue;
            size_t nStart = 0, nLen = 0;
            if (VRTLocateFilePart(pszSyntax, osPrefix, osName, nStart, nLen))
            {
                const std::string osFilePart = osName.substr(nStart, nLen);
                m_osSrcDSName =
                    osName.substr(0, nStart) +
                    QOXProjectRelativeFilename(pszVRTPath,
                                               osFilePart.c_str()) +
                    osName.substr(nStart + nLen);
                bDone = true;
            }
            break;
        }
        if (!bDone)
            m_osSrcDSName =
                QOXProjectRelativeFilename(pszVRTPath, pszFilename);
    }

    /* Band. */
    const char *pszSourceBand = QOXGetXMLValue(psNode, "SourceBand", "1");
    m_bGetMaskBand = false;
    if (STARTS_WITH_CI(pszSourceBand, "mask"))
    {
        m_bGetMaskBand = true;
        m_nBand = pszSourceBand[4] == ',' ? atoi(pszSourceBand + 5) : 1;
    }
    else
    {
        m_nBand = atoi(pszSourceBand);
    }
    if (!VOXACheckBandCount(m_nBand, FALSE))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid <SourceBand> element in VRTRasterBand.");
        return QE_Failure;
    }

    char **papszOpenOptions = VOXAReadOpenOptionsXML(psSrc);
    m_aosOpenOptions.Assign(papszOpenOptions, TRUE);
    if (strstr(m_osSrcDSName.c_str(), "<VRTDataset") != nullptr)
        m_aosOpenOptions.SetNameValue("ROOT_PATH", pszVRTPath);

    /* Windows. */
    const auto ReadRect = [psNode](const char *pszName, double adf[4],
                                   const char *pszError) -> bool
    {
        adf[0] = adf[1] = adf[2] = adf[3] = -1;
        QOXXMLNode *psRect = QOXGetXMLNode(psNode, pszName);
        if (psRect == nullptr)
            return true;
        adf[0] = QOXAtof(QOXGetXMLValue(psRect, "xOff", "-1"));
        adf[1] = QOXAtof(QOXGetXMLValue(psRect, "yOff", "-1"));
        adf[2] = QOXAtof(QOXGetXMLValue(psRect, "xSize", "-1"));
        adf[3] = QOXAtof(QOXGetXMLValue(psRect, "ySize", "-1"));
        const auto IsValidOff = [](double dfVal)
        { return dfVal >= INT_MIN && dfVal <= INT_MAX; };
        const auto IsValidSize = [](double dfVal)
        { return (dfVal > 0 || dfVal == -1) && dfVal <= INT_MAX; };
        if (!IsValidOff(adf[0]) || !IsValidOff(adf[1]) ||
            !IsValidSize(adf[2]) || !IsValidSize(adf[3]))
        {
            QOXError(QE_Failure, QOXE_Generic, "%s", pszError);
            return false;
        }
        return true;
    };

    double adfSrc[4], adfDst[4];
    if (!ReadRect("SrcRect", adfSrc, "Wrong values in SrcRect"))
        return QE_Failure;
    if (QOXGetXMLNode(psNode, "SrcRect") != nullptr)
        SetSrcWindow(adfSrc[0], adfSrc[1], adfSrc[2], adfSrc[3]);
    else
        m_dfSrcXOff = m_dfSrcYOff = m_dfSrcXSize = m_dfSrcYSize = -1;

    if (!ReadRect("DstRect", adfDst, "Wrong values in DstRect"))
        return QE_Failure;
    if (QOXGetXMLNode(psNode, "DstRect") != nullptr)
        SetDstWindow(adfDst[0], adfDst[1], adfDst[2], adfDst[3]);
    else
        m_dfDstXOff = m_dfDstYOff = m_dfDstXSize = m_dfDstYSize = -1;

    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Writing the element                                                 */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTSimpleSource::SerializeToXMLAs(const char *pszVRTPath,
                                              const char *pszElementName)
{
    QOXXMLNode *psSrc =
        QOXCreateXMLNode(nullptr, QXT_Element, pszElementName);

    if (!m_osResampling.empty())
        QOXAddXMLAttributeAndValue(psSrc, "resampling",
                                   m_osResampling.c_str());

    std::string osSourceFilename;
    int bRelativeToVRT = FALSE;
    if (m_bRelativeToVRTOri >= 0)
    {
        osSourceFilename = m_osSourceFileNameOri;
        bRelativeToVRT = m_bRelativeToVRTOri;
    }
    else if (pszVRTPath == nullptr ||
             m_osSrcDSName.find("/vuqcurl/http") != std::string::npos ||
             m_osSrcDSName.find("/vuqcurl/ftp") != std::string::npos)
    {
        osSourceFilename = m_osSrcDSName;
    }
    else
    {
        VUQStatRecord sStat;
        if (VUQStatExL(m_osSrcDSName.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) !=
            0)
        {
            osSourceFilename = m_osSrcDSName;
            for (const char *pszSyntax : apszSpecialSyntax)
            {
                const std::string osPrefix = VRTPatternPrefix(pszSyntax);
                if (!STARTS_WITH_CI(m_osSrcDSName.c_str(), osPrefix.c_str()))
                    continue;
                size_t nStart = 0, nLen = 0;
                if (VRTLocateFilePart(pszSyntax, osPrefix, m_osSrcDSName,
                                      nStart, nLen))
                {
                    const std::string osFilePart =
                        m_osSrcDSName.substr(nStart, nLen);
                    osSourceFilename =
                        m_osSrcDSName.substr(0, nStart) +
                        QOXExtractRelativePath(pszVRTPath, osFilePart.c_str(),
                                               &bRelativeToVRT) +
                        m_osSrcDSName.substr(nStart + nLen);
                }
                break;
            }
        }
        else
        {
            std::string osVRTPath = pszVRTPath;
            std::string osSrcDSName = m_osSrcDSName;
            char *pszCurDir = QOXGetCurrentDir();
            if (pszCurDir != nullptr)
            {
                if (QOXIsFilenameRelative(osSrcDSName.c_str()) &&
                    !QOXIsFilenameRelative(osVRTPath.c_str()))
                    osSrcDSName = QOXFormFilename(
                        pszCurDir, osSrcDSName.c_str(), nullptr);
                else if (!QOXIsFilenameRelative(osSrcDSName.c_str()) &&
                         QOXIsFilenameRelative(osVRTPath.c_str()))
                    osVRTPath = QOXFormFilename(pszCurDir, osVRTPath.c_str(),
                                                nullptr);
            }
            QOXFree(pszCurDir);
            osSourceFilename = QOXExtractRelativePath(
                osVRTPath.c_str(), osSrcDSName.c_str(), &bRelativeToVRT);
        }
    }

    QOXXMLNode *psSourceFilename = QOXCreateXMLElementAndValue(
        psSrc, "SourceFilename", osSourceFilename.c_str());
    QOXAddXMLAttributeAndValue(psSourceFilename, "relativeToVRT",
                               bRelativeToVRT ? "1" : "0");

    const char *pszShared = QOXGetConfigOption("VRT_SHARED_SOURCE", nullptr);
    if ((pszShared != nullptr && !QOXTestBool(pszShared)) ||
        (pszShared == nullptr && m_nExplicitSharedStatus == 0))
        QOXAddXMLAttributeAndValue(psSourceFilename, "shared", "0");

    if (!m_aosOpenOptions.empty())
        VOXAWriteOpenOptionsXML(psSrc, m_aosOpenOptions.List());

    if (m_bGetMaskBand)
        QOXCreateXMLElementAndValue(psSrc, "SourceBand",
                                    QOXSPrintf("mask,%d", m_nBand));
    else
        QOXCreateXMLElementAndValue(psSrc, "SourceBand",
                                    QOXSPrintf("%d", m_nBand));

    if (m_poRasterBand != nullptr)
    {
        QOXXMLNode *psProps =
            QOXCreateXMLNode(psSrc, QXT_Element, "SourceProperties");
        QOXAddXMLAttributeAndValue(
            psProps, "RasterXSize",
            QOXSPrintf("%d", m_poRasterBand->GetXSize()));
        QOXAddXMLAttributeAndValue(
            psProps, "RasterYSize",
            QOXSPrintf("%d", m_poRasterBand->GetYSize()));
        QOXAddXMLAttributeAndValue(
            psProps, "DataType",
            VOXAGetDataTypeName(m_poRasterBand->GetRasterDataType()));
        int nBlockXSize = 0, nBlockYSize = 0;
        m_poRasterBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
        QOXAddXMLAttributeAndValue(psProps, "BlockXSize",
                                   QOXSPrintf("%d", nBlockXSize));
        QOXAddXMLAttributeAndValue(psProps, "BlockYSize",
                                   QOXSPrintf("%d", nBlockYSize));
    }

    const auto WriteRect = [psSrc](const char *pszName, double dfXOff,
                                   double dfYOff, double dfXSize,
                                   double dfYSize)
    {
        QOXXMLNode *psRect = QOXCreateXMLNode(psSrc, QXT_Element, pszName);
        QOXAddXMLAttributeAndValue(psRect, "xOff",
                                   QOXSPrintf("%.15g", dfXOff));
        QOXAddXMLAttributeAndValue(psRect, "yOff",
                                   QOXSPrintf("%.15g", dfYOff));
        QOXAddXMLAttributeAndValue(psRect, "xSize",
                                   QOXSPrintf("%.15g", dfXSize));
        QOXAddXMLAttributeAndValue(psRect, "ySize",
                                   QOXSPrintf("%.15g", dfYSize));
    };
    if (IsSrcWinSet())
        WriteRect("SrcRect", m_dfSrcXOff, m_dfSrcYOff, m_dfSrcXSize,
                  m_dfSrcYSize);
    if (IsDstWinSet())
        WriteRect("DstRect", m_dfDstXOff, m_dfDstYOff, m_dfDstXSize,
                  m_dfDstYSize);
    return psSrc;
}

QOXXMLNode *VRTSimpleSource::SerializeToXML(const char *pszVRTPath)
{
    return SerializeToXMLAs(pszVRTPath, "SimpleSource");
}

/* ------------------------------------------------------------------------ */
/*      Opening the source                                                  */
/* ------------------------------------------------------------------------ */

void VRTSimpleSource::OpenSource() const
{
    auto poThis = const_cast<VRTSimpleSource *>(this);

    std::string osKeyMapSharedSources;
    VOXADataset *poDS = nullptr;
    bool bCreated = false;
    if (m_poMapSharedSources != nullptr)
    {
        osKeyMapSharedSources = m_osSrcDSName;
        for (int i = 0; i < m_aosOpenOptions.size(); ++i)
        {
            osKeyMapSharedSources += "||";
            osKeyMapSharedSources += m_aosOpenOptions[i];
        }
        poDS = m_poMapSharedSources->Find(osKeyMapSharedSources);
        if (poDS != nullptr)
            poDS->Reference();
    }

    if (poDS == nullptr)
    {
        const bool bShared = m_nExplicitSharedStatus != 0;
        char szOwner[32] = {};
        QOXsnprintf(szOwner, sizeof(szOwner), "%p",
                    static_cast<void *>(m_poMapSharedSources));
        poDS = VOXAProxyPoolDataset::Create(
            m_osSrcDSName.c_str(), m_aosOpenOptions.List(), VA_ReadOnly,
            bShared, szOwner);
        if (poDS == nullptr)
            return;
        bCreated = true;
    }

    if (m_bGetMaskBand && poDS->GetRasterCount() >= m_nBand)
    {
        if (auto poProxyBand = dynamic_cast<VOXAProxyPoolRasterBand *>(
                poDS->GetRasterBand(m_nBand)))
            poProxyBand->AddSrcMaskBandDescriptionFromUnderlying();
    }

    if (m_nBand < 1 || m_nBand > poDS->GetRasterCount())
    {
        poDS->ReleaseRef();
        return;
    }
    VOXARasterBand *poBand = poDS->GetRasterBand(m_nBand);
    if (m_bGetMaskBand)
    {
        VOXARasterBand *poMask = poBand->GetMaskBand();
        if (poMask == nullptr)
        {
            poDS->ReleaseRef();
            return;
        }
        poThis->m_poMaskBandMainBand = poBand;
        poThis->m_poRasterBand = poMask;
    }
    else
    {
        poThis->m_poRasterBand = poBand;
    }

    if (m_poMapSharedSources != nullptr && bCreated)
        m_poMapSharedSources->Insert(osKeyMapSharedSources, poDS);
}

VOXARasterBand *VRTSimpleSource::GetRasterBand() const
{
    if (m_poRasterBand == nullptr)
        OpenSource();
    return m_poRasterBand;
}

VOXARasterBand *VRTSimpleSource::GetMaskBandMainBand()
{
    if (m_poRasterBand == nullptr)
        OpenSource();
    return m_poMaskBandMainBand;
}

bool VRTSimpleSource::NeedMaxValAdjustment() const
{
    if (!m_nMaxValue)
        return false;
    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
        return false;
    const char *pszNBITS = poBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    if (pszNBITS == nullptr)
        return true;
    const int nBits = atoi(pszNBITS);
    if (nBits <= 0 || nBits >= 32)
        return true;
    return m_nMaxValue < static_cast<int>((1U << nBits) - 1);
}

void VRTSimpleSource::GetFileList(char ***ppapszFileList, int *pnSize,
                                  int *pnMaxSize, QOXHashSet *hSetFiles)
{
    if (m_osSrcDSName.empty())
        return;
    const char *pszFilename = m_osSrcDSName.c_str();
    if (!STARTS_WITH(pszFilename, "/vuqcurl/http") &&
        !STARTS_WITH(pszFilename, "/vuqcurl/ftp"))
    {
        VUQStatRecord sStat;
        if (VUQStatExL(pszFilename, &sStat, VUQ_STAT_EXISTS_FLAG) != 0)
            return;
    }
    if (QOXHashSetLookup(hSetFiles, pszFilename) != nullptr)
        return;
    VRTAddToFileList(ppapszFileList, pnSize, pnMaxSize, hSetFiles,
                     pszFilename);
}

QOXErr VRTSimpleSource::FlushCache(bool bAtClosing)
{
    if (m_poMaskBandMainBand != nullptr)
        return m_poMaskBandMainBand->FlushCache(bAtClosing);
    if (m_poRasterBand != nullptr)
        return m_poRasterBand->FlushCache(bAtClosing);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Window mapping                                                      */
/* ------------------------------------------------------------------------ */

void VRTSimpleSource::SrcToDst(double dfX, double dfY, double &dfXOut,
                               double &dfYOut) const
{
    dfXOut = ((dfX - m_dfSrcXOff) / m_dfSrcXSize) * m_dfDstXSize + m_dfDstXOff;
    dfYOut = ((dfY - m_dfSrcYOff) / m_dfSrcYSize) * m_dfDstYSize + m_dfDstYOff;
}

void VRTSimpleSource::DstToSrc(double dfX, double dfY, double &dfXOut,
                               double &dfYOut) const
{
    dfXOut = ((dfX - m_dfDstXOff) / m_dfDstXSize) * m_dfSrcXSize + m_dfSrcXOff;
    dfYOut = ((dfY - m_dfDstYOff) / m_dfDstYSize) * m_dfSrcYSize + m_dfSrcYOff;
}

int VRTSimpleSource::GetSrcDstWindow(
    double dfXOff, double dfYOff, double dfXSize, double dfYSize,
    int nBufXSize, int nBufYSize, double *pdfReqXOff, double *pdfReqYOff,
    double *pdfReqXSize, double *pdfReqYSize, int *pnReqXOff, int *pnReqYOff,
    int *pnReqXSize, int *pnReqYSize, int *pnOutXOff, int *pnOutYOff,
    int *pnOutXSize, int *pnOutYSize, bool &bErrorOut)
{
    bErrorOut = false;

    if (m_dfSrcXSize == 0.0 || m_dfSrcYSize == 0.0 || m_dfDstXSize == 0.0 ||
        m_dfDstYSize == 0.0)
        return FALSE;

    const bool bDstWinSet = IsDstWinSet();
    if (bDstWinSet)
    {
        if (dfXOff >= m_dfDstXOff + m_dfDstXSize ||
            dfYOff >= m_dfDstYOff + m_dfDstYSize ||
            m_dfDstXOff >= dfXOff + dfXSize || m_dfDstYOff >= dfYOff + dfYSize)
            return FALSE;
    }

    *pnOutXOff = 0;
    *pnOutYOff = 0;
    *pnOutXSize = nBufXSize;
    *pnOutYSize = nBufYSize;

    bool bModifiedX = false;
    bool bModifiedY = false;
    double dfRXOff = dfXOff;
    double dfRYOff = dfYOff;
    double dfRXSize = dfXSize;
    double dfRYSize = dfYSize;

    if (bDstWinSet)
    {
        if (m_dfDstXOff > dfRXOff)
        {
            dfRXSize = dfXOff + dfXSize - m_dfDstXOff;
            dfRXOff = m_dfDstXOff;
            bModifiedX = true;
        }
        if (m_dfDstYOff > dfRYOff)
        {
            dfRYSize = dfYOff + dfYSize - m_dfDstYOff;
            dfRYOff = m_dfDstYOff;
            bModifiedY = true;
        }
        if (dfRXOff + dfRXSize > m_dfDstXOff + m_dfDstXSize)
        {
            dfRXSize = m_dfDstXOff + m_dfDstXSize - dfRXOff;
            bModifiedX = true;
        }
        if (dfRYOff + dfRYSize > m_dfDstYOff + m_dfDstYSize)
        {
            dfRYSize = m_dfDstYOff + m_dfDstYSize - dfRYOff;
            bModifiedY = true;
        }
    }

    const double dfScaleX = m_dfSrcXSize / m_dfDstXSize;
    const double dfScaleY = m_dfSrcYSize / m_dfDstYSize;

    *pdfReqXOff = (dfRXOff - m_dfDstXOff) * dfScaleX + m_dfSrcXOff;
    *pdfReqYOff = (dfRYOff - m_dfDstYOff) * dfScaleY + m_dfSrcYOff;
    *pdfReqXSize = dfRXSize * dfScaleX;
    *pdfReqYSize = dfRYSize * dfScaleY;

    if (!std::isfinite(*pdfReqXOff) || !std::isfinite(*pdfReqYOff) ||
        !std::isfinite(*pdfReqXSize) || !std::isfinite(*pdfReqYSize) ||
        *pdfReqXOff > INT_MAX || *pdfReqYOff > INT_MAX || *pdfReqXSize < 0 ||
        *pdfReqYSize < 0)
        return FALSE;

    if (*pdfReqXOff < 0)
    {
        *pdfReqXSize += *pdfReqXOff;
        *pdfReqXOff = 0;
        bModifiedX = true;
    }
    if (*pdfReqYOff < 0)
    {
        *pdfReqYSize += *pdfReqYOff;
        *pdfReqYOff = 0;
        bModifiedY = true;
    }

    *pnReqXOff = static_cast<int>(std::floor(*pdfReqXOff));
    *pnReqYOff = static_cast<int>(std::floor(*pdfReqYOff));
    *pnReqXSize = *pdfReqXSize > INT_MAX
                      ? INT_MAX
                      : static_cast<int>(std::floor(*pdfReqXSize + 0.5));
    *pnReqYSize = *pdfReqYSize > INT_MAX
                      ? INT_MAX
                      : static_cast<int>(std::floor(*pdfReqYSize + 0.5));
    if (*pnReqXSize == 0)
        *pnReqXSize = 1;
    if (*pnReqYSize == 0)
        *pnReqYSize = 1;

    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
    {
        bErrorOut = true;
        return FALSE;
    }
    const int nW = poBand->GetXSize();
    const int nH = poBand->GetYSize();

    if (*pnReqXSize > INT_MAX - *pnReqXOff || *pnReqXOff + *pnReqXSize > nW)
    {
        *pnReqXSize = nW - *pnReqXOff;
        bModifiedX = true;
    }
    if (*pdfReqXOff + *pdfReqXSize > nW)
    {
        *pdfReqXSize = nW - *pdfReqXOff;
        bModifiedX = true;
    }
    if (*pnReqYSize > INT_MAX - *pnReqYOff || *pnReqYOff + *pnReqYSize > nH)
    {
        *pnReqYSize = nH - *pnReqYOff;
        bModifiedY = true;
    }
    if (*pdfReqYOff + *pdfReqYSize > nH)
    {
        *pdfReqYSize = nH - *pdfReqYOff;
        bModifiedY = true;
    }

    if (*pnReqXOff >= nW || *pnReqYOff >= nH || *pnReqXSize <= 0 ||
        *pnReqYSize <= 0)
        return FALSE;

    if (!bModifiedX && !bModifiedY)
        return TRUE;

    const double dfDstULY =
        (*pdfReqYOff - m_dfSrcYOff) / m_dfSrcYSize * m_dfDstYSize +
        m_dfDstYOff;
    const double dfDstLRX = (*pdfReqXOff + *pdfReqXSize - m_dfSrcXOff) /
                                m_dfSrcXSize * m_dfDstXSize +
                            m_dfDstXOff;
    const double dfDstLRY = (*pdfReqYOff + *pdfReqYSize - m_dfSrcYOff) /
                                m_dfSrcYSize * m_dfDstYSize +
                            m_dfDstYOff;
    const double dfDstULX =
        (*pdfReqXOff - m_dfSrcXOff) / m_dfSrcXSize * m_dfDstXSize +
        m_dfDstXOff;

    if (bModifiedX)
    {
        const double dfScaleWinToBufX = nBufXSize / dfXSize;
        const double dfOutXOff = (dfDstULX - dfXOff) * dfScaleWinToBufX;
        if (dfOutXOff <= 0)
            *pnOutXOff = 0;
        else if (dfOutXOff > INT_MAX)
            *pnOutXOff = INT_MAX;
        else
            *pnOutXOff = static_cast<int>(dfOutXOff + 0.001);

        const double dfShift = (dfOutXOff - *pnOutXOff) / dfScaleWinToBufX /
                               m_dfDstXSize * m_dfSrcXSize;
        *pdfReqXOff -= dfShift;
        *pdfReqXSize = std::min(*pdfReqXSize + dfShift,
                                static_cast<double>(INT_MAX));

        double dfOutRightXOff = (dfDstLRX - dfXOff) * dfScaleWinToBufX;
        if (dfOutXOff > dfOutRightXOff)
            return FALSE;
        dfOutRightXOff =
            std::min(dfOutRightXOff, static_cast<double>(INT_MAX));
        const double dfOutXSize =
            std::ceil(dfOutRightXOff - 0.001) - *pnOutXOff;
        if (dfOutXSize > INT_MAX - *pnOutXOff ||
            *pnOutXOff + dfOutXSize > nBufXSize)
            *pnOutXSize = nBufXSize - *pnOutXOff;
        else
            *pnOutXSize = static_cast<int>(dfOutXSize);

        *pdfReqXSize = std::min(*pdfReqXSize + (std::ceil(dfOutRightXOff) -
                                                dfOutRightXOff) /
                                                   dfScaleWinToBufX /
                                                   m_dfDstXSize * m_dfSrcXSize,
                                static_cast<double>(INT_MAX));
    }

    if (bModifiedY)
    {
        const double dfScaleWinToBufY = nBufYSize / dfYSize;
        const double dfOutYOff = (dfDstULY - dfYOff) * dfScaleWinToBufY;
        if (dfOutYOff <= 0)
            *pnOutYOff = 0;
        else if (dfOutYOff > INT_MAX)
            *pnOutYOff = INT_MAX;
        else
            *pnOutYOff = static_cast<int>(dfOutYOff + 0.001);

        const double dfShift = (dfOutYOff - *pnOutYOff) / dfScaleWinToBufY /
                               m_dfDstYSize * m_dfSrcYSize;
        *pdfReqYOff -= dfShift;
        *pdfReqYSize = std::min(*pdfReqYSize + dfShift,
                                static_cast<double>(INT_MAX));

        double dfOutBottomYOff = (dfDstLRY - dfYOff) * dfScaleWinToBufY;
        if (dfOutYOff > dfOutBottomYOff)
            return FALSE;
        dfOutBottomYOff =
            std::min(dfOutBottomYOff, static_cast<double>(INT_MAX));
        const double dfOutYSize =
            std::ceil(dfOutBottomYOff - 0.001) - *pnOutYOff;
        if (dfOutYSize > INT_MAX - *pnOutYOff ||
            *pnOutYOff + dfOutYSize > nBufYSize)
            *pnOutYSize = nBufYSize - *pnOutYOff;
        else
            *pnOutYSize = static_cast<int>(dfOutYSize);

        *pdfReqYSize = std::min(*pdfReqYSize + (std::ceil(dfOutBottomYOff) -
                                                dfOutBottomYOff) /
                                                   dfScaleWinToBufY /
                                                   m_dfDstYSize * m_dfSrcYSize,
                                static_cast<double>(INT_MAX));
    }

    return *pnOutXSize >= 1 && *pnOutYSize >= 1;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void VRTSimpleSource::GetRequestWindow(int nXOff, int nYOff, int nXSize,
                                       int nYSize,
                                       const VOXARasterIOExtraArg *psExtraArg,
                                       double &dfXOff, double &dfYOff,
                                       double &dfXSize, double &dfYSize)
{
    if (psExtraArg != nullptr && psExtraArg->bFloatWindowValid)
    {
        dfXOff = psExtraArg->dfWinXOff;
        dfYOff = psExtraArg->dfWinYOff;
        dfXSize = psExtraArg->dfWinXSize;
        dfYSize = psExtraArg->dfWinYSize;
    }
    else
    {
        dfXOff = nXOff;
        dfYOff = nYOff;
        dfXSize = nXSize;
        dfYSize = nYSize;
    }
}

namespace
{

/* Clamps every pixel of an output window to nMaxValue, through a 32-bit
 * integer view of the values. */
void VRTClampToMaxValue(void *pData, int nOutXSize, int nOutYSize,
                        VOXADataType eBufType, int64_t nPixelSpace,
                        int64_t nLineSpace, int nMaxValue)
{
    for (int j = 0; j < nOutYSize; ++j)
    {
        for (int i = 0; i < nOutXSize; ++i)
        {
            uint8_t *pabyPixel = static_cast<uint8_t *>(pData) + j * nLineSpace +
                               i * nPixelSpace;
            int nVal = 0;
            VOXACopyWords(pabyPixel, eBufType, 0, &nVal, VDT_Int32, 0, 1);
            if (nVal > nMaxValue)
                nVal = nMaxValue;
            VOXACopyWords(&nVal, VDT_Int32, 0, pabyPixel, eBufType, 0, 1);
        }
    }
}

}  // namespace

bool VRTSimpleSource::GetSourceWindows(int nXOff, int nYOff, int nXSize,
                                       int nYSize, int nBufXSize, int nBufYSize,
                                       const VOXARasterIOExtraArg *psExtraArg,
                                       SourceWindows &sWin, bool &bError)
{
    double dfXOff, dfYOff, dfXSize, dfYSize;
    GetRequestWindow(nXOff, nYOff, nXSize, nYSize, psExtraArg, dfXOff, dfYOff,
                     dfXSize, dfYSize);
    return GetSrcDstWindow(dfXOff, dfYOff, dfXSize, dfYSize, nBufXSize,
                           nBufYSize, &sWin.dfReqXOff, &sWin.dfReqYOff,
                           &sWin.dfReqXSize, &sWin.dfReqYSize, &sWin.nReqXOff,
                           &sWin.nReqYOff, &sWin.nReqXSize, &sWin.nReqYSize,
                           &sWin.nOutXOff, &sWin.nOutYOff, &sWin.nOutXSize,
                           &sWin.nOutYSize, bError) != 0;
}

void VRTSimpleSource::InitSourceExtraArg(
    VOXARasterIOExtraArg &sExtraArg, const VOXARasterIOExtraArg *psExtraArgIn,
    const SourceWindows &sWin) const
{
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    if (!m_osResampling.empty())
        sExtraArg.eResampling = VOXAParseIOResampling(m_osResampling.c_str());
    else if (psExtraArgIn != nullptr)
        sExtraArg.eResampling = psExtraArgIn->eResampling;
    sExtraArg.bFloatWindowValid = TRUE;
    sExtraArg.dfWinXOff = sWin.dfReqXOff;
    sExtraArg.dfWinYOff = sWin.dfReqYOff;
    sExtraArg.dfWinXSize = sWin.dfReqXSize;
    sExtraArg.dfWinYSize = sWin.dfReqYSize;
}

QOXErr VRTSimpleSource::RasterIO(VOXADataType eBandDataType, int nXOff,
                                 int nYOff, int nXSize, int nYSize,
                                 void *pData, int nBufXSize, int nBufYSize,
                                 VOXADataType eBufType, int64_t nPixelSpace,
                                 int64_t nLineSpace,
                                 VOXARasterIOExtraArg *psExtraArgIn)
{
    SourceWindows sWin;
    bool bError = false;
    if (!GetSourceWindows(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                          psExtraArgIn, sWin, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterIOExtraArg sExtraArg;
    InitSourceExtraArg(sExtraArg, psExtraArgIn, sWin);

    uint8_t *pabyOut = sWin.OutPointer(pData, nPixelSpace, nLineSpace);

    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
        return QE_Failure;

    QOXErr eErr = QE_None;
    if (VOXADataTypeIsConversionLossy(poBand->GetRasterDataType(),
                                      eBandDataType))
    {
        const int nBandDTSize = VOXAGetDataTypeSizeBytes(eBandDataType);
        void *pTemp =
            VUQ_MALLOC3_VERBOSE(sWin.nOutXSize, sWin.nOutYSize, nBandDTSize);
        if (pTemp == nullptr)
            return QE_Failure;
        eErr = poBand->RasterIO(VF_Read, sWin.nReqXOff, sWin.nReqYOff,
                                sWin.nReqXSize, sWin.nReqYSize, pTemp,
                                sWin.nOutXSize, sWin.nOutYSize, eBandDataType,
                                0, 0, &sExtraArg);
        if (eErr == QE_None)
        {
            uint8_t *pabyTemp = static_cast<uint8_t *>(pTemp);
            for (int iY = 0; iY < sWin.nOutYSize; ++iY)
                VOXACopyWords(pabyTemp + static_cast<size_t>(iY) * nBandDTSize *
                                             sWin.nOutXSize,
                              eBandDataType, nBandDTSize,
                              pabyOut + static_cast<int64_t>(iY) * nLineSpace,
                              eBufType, static_cast<int>(nPixelSpace),
                              sWin.nOutXSize);
        }
        VUQFree(pTemp);
    }
    else
    {
        eErr = poBand->RasterIO(VF_Read, sWin.nReqXOff, sWin.nReqYOff,
                                sWin.nReqXSize, sWin.nReqYSize, pabyOut,
                                sWin.nOutXSize, sWin.nOutYSize, eBufType,
                                nPixelSpace, nLineSpace, &sExtraArg);
    }

    if (NeedMaxValAdjustment())
        VRTClampToMaxValue(pabyOut, sWin.nOutXSize, sWin.nOutYSize, eBufType,
                           nPixelSpace, nLineSpace, m_nMaxValue);
    return eErr;
}

QOXErr VRTSimpleSource::DatasetRasterIO(
    VOXADataType eBandDataType, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArgIn)
{
    if (!EQUAL(GetType(), "SimpleSource"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "DatasetRasterIO() not implemented for %s", GetType());
        return QE_Failure;
    }

    SourceWindows sWin;
    bool bError = false;
    if (!GetSourceWindows(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                          psExtraArgIn, sWin, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
        return QE_Failure;
    VOXADataset *poDS = poBand->GetDataset();
    if (poDS == nullptr)
        return QE_Failure;

    VOXARasterIOExtraArg sExtraArg;
    InitSourceExtraArg(sExtraArg, psExtraArgIn, sWin);

    uint8_t *pabyOut = sWin.OutPointer(pData, nPixelSpace, nLineSpace);

    QOXErr eErr = QE_None;
    if (VOXADataTypeIsConversionLossy(poBand->GetRasterDataType(),
                                      eBandDataType))
    {
        const int nBandDTSize = VOXAGetDataTypeSizeBytes(eBandDataType);
        void *pTemp =
            VUQ_MALLOC3_VERBOSE(sWin.nOutXSize, sWin.nOutYSize,
                                static_cast<size_t>(nBandDTSize) * nBandCount);
        if (pTemp == nullptr)
            return QE_Failure;
        eErr = poDS->RasterIO(VF_Read, sWin.nReqXOff, sWin.nReqYOff,
                              sWin.nReqXSize, sWin.nReqYSize, pTemp,
                              sWin.nOutXSize, sWin.nOutYSize, eBandDataType,
                              nBandCount, panBandMap, 0, 0, 0, &sExtraArg);
        if (eErr == QE_None)
        {
            uint8_t *pabyTemp = static_cast<uint8_t *>(pTemp);
            const size_t nSrcBandSpace = static_cast<size_t>(sWin.nOutYSize) *
                                         sWin.nOutXSize * nBandDTSize;
            for (int iBand = 0; iBand < nBandCount; ++iBand)
            {
                for (int iY = 0; iY < sWin.nOutYSize; ++iY)
                    VOXACopyWords(pabyTemp + iBand * nSrcBandSpace +
                                      static_cast<size_t>(iY) * nBandDTSize *
                                          sWin.nOutXSize,
                                  eBandDataType, nBandDTSize,
                                  pabyOut +
                                      static_cast<int64_t>(iY) * nLineSpace +
                                      iBand * nBandSpace,
                                  eBufType, static_cast<int>(nPixelSpace),
                                  sWin.nOutXSize);
            }
        }
        VUQFree(pTemp);
    }
    else
    {
        eErr = poDS->RasterIO(VF_Read, sWin.nReqXOff, sWin.nReqYOff,
                              sWin.nReqXSize, sWin.nReqYSize, pabyOut,
                              sWin.nOutXSize, sWin.nOutYSize, eBufType,
                              nBandCount, panBandMap, nPixelSpace, nLineSpace,
                              nBandSpace, &sExtraArg);
    }

    if (NeedMaxValAdjustment())
    {
        for (int iBand = 0; iBand < nBandCount; ++iBand)
            VRTClampToMaxValue(pabyOut + iBand * nBandSpace, sWin.nOutXSize,
                               sWin.nOutYSize, eBufType, nPixelSpace,
                               nLineSpace, m_nMaxValue);
    }
    return eErr;
}

int VRTSimpleSource::IsSameExceptBandNumber(
    const VRTSimpleSource *poOtherSource) const
{
    return m_dfSrcXOff == poOtherSource->m_dfSrcXOff &&
           m_dfSrcYOff == poOtherSource->m_dfSrcYOff &&
           m_dfSrcXSize == poOtherSource->m_dfSrcXSize &&
           m_dfSrcYSize == poOtherSource->m_dfSrcYSize &&
           m_dfDstXOff == poOtherSource->m_dfDstXOff &&
           m_dfDstYOff == poOtherSource->m_dfDstYOff &&
           m_dfDstXSize == poOtherSource->m_dfDstXSize &&
           m_dfDstYSize == poOtherSource->m_dfDstYSize &&
           m_bNoDataSet == poOtherSource->m_bNoDataSet &&
           m_dfNoDataValue == poOtherSource->m_dfNoDataValue &&
           !m_osSrcDSName.empty() &&
           m_osSrcDSName == poOtherSource->m_osSrcDSName;
}

/* ------------------------------------------------------------------------ */
/*      Statistics                                                          */
/* ------------------------------------------------------------------------ */

bool VRTSimpleSource::MapsWholeBand(int nXSize, int nYSize)
{
    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
        return false;
    double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0, dfReqYSize = 0;
    int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
    int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;
    bool bError = false;
    return GetSrcDstWindow(0, 0, nXSize, nYSize, nXSize, nYSize, &dfReqXOff,
                           &dfReqYOff, &dfReqXSize, &dfReqYSize, &nReqXOff,
                           &nReqYOff, &nReqXSize, &nReqYSize, &nOutXOff,
                           &nOutYOff, &nOutXSize, &nOutYSize, bError) &&
           nReqXOff == 0 && nReqYOff == 0 &&
           nReqXSize == poBand->GetXSize() && nReqYSize == poBand->GetYSize();
}

double VRTSimpleSource::GetMinimum(int nXSize, int nYSize, int *pbSuccess)
{
    if (!MapsWholeBand(nXSize, nYSize))
    {
        *pbSuccess = FALSE;
        return 0;
    }
    const double dfVal = m_poRasterBand->GetMinimum(pbSuccess);
    if (NeedMaxValAdjustment() && dfVal > m_nMaxValue)
        return m_nMaxValue;
    return dfVal;
}

double VRTSimpleSource::GetMaximum(int nXSize, int nYSize, int *pbSuccess)
{
    if (!MapsWholeBand(nXSize, nYSize))
    {
        *pbSuccess = FALSE;
        return 0;
    }
    const double dfVal = m_poRasterBand->GetMaximum(pbSuccess);
    if (NeedMaxValAdjustment() && dfVal > m_nMaxValue)
        return m_nMaxValue;
    return dfVal;
}

QOXErr VRTSimpleSource::ComputeRasterMinMax(int nXSize, int nYSize,
                                            int bApproxOK, double *adfMinMax)
{
    if (!MapsWholeBand(nXSize, nYSize))
        return QE_Failure;
    const QOXErr eErr = m_poRasterBand->ComputeRasterMinMax(bApproxOK,
                                                           adfMinMax);
    if (NeedMaxValAdjustment())
    {
        for (int i = 0; i < 2; ++i)
            if (adfMinMax[i] > m_nMaxValue)
                adfMinMax[i] = m_nMaxValue;
    }
    return eErr;
}

QOXErr VRTSimpleSource::ComputeStatistics(int nXSize, int nYSize,
                                          int bApproxOK, double *pdfMin,
                                          double *pdfMax, double *pdfMean,
                                          double *pdfStdDev,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    if (!MapsWholeBand(nXSize, nYSize) || NeedMaxValAdjustment())
        return QE_Failure;
    return m_poRasterBand->ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                             pdfMean, pdfStdDev, pfnProgress,
                                             pProgressData);
}

QOXErr VRTSimpleSource::GetHistogram(int nXSize, int nYSize, double dfMin,
                                     double dfMax, int nBuckets,
                                     uint64_t *panHistogram,
                                     int bIncludeOutOfRange, int bApproxOK,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (!MapsWholeBand(nXSize, nYSize) || NeedMaxValAdjustment())
        return QE_Failure;
    return m_poRasterBand->GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                        bIncludeOutOfRange, bApproxOK,
                                        pfnProgress, pProgressData);
}
