/*
 * mitab_imapinfofile.cpp: the layer base of the MapInfo driver: filtered
 * sequential and random reading, feature and field creation, the field-name
 * rule, the charset table and the choice of layer class for a path.
 */
#include "mitab.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_featurestyle.h"

#include <cstring>
#include <memory>

namespace
{
struct TABCharsetEntry
{
    const char *pszCharset;
    const char *pszEncoding;
};

const TABCharsetEntry asTABCharsets[] = {
    {"Neutral", ""},
    {"ISO8859_1", "ISO-8859-1"},
    {"ISO8859_2", "ISO-8859-2"},
    {"ISO8859_3", "ISO-8859-3"},
    {"ISO8859_4", "ISO-8859-4"},
    {"ISO8859_5", "ISO-8859-5"},
    {"ISO8859_6", "ISO-8859-6"},
    {"ISO8859_7", "ISO-8859-7"},
    {"ISO8859_8", "ISO-8859-8"},
    {"ISO8859_9", "ISO-8859-9"},
    {"PackedEUCJapaese", "EUC-JP"},
    {"WindowsLatin1", "CP1252"},
    {"WindowsLatin2", "CP1250"},
    {"WindowsArabic", "CP1256"},
    {"WindowsCyrillic", "CP1251"},
    {"WindowsBalticRim", "CP1257"},
    {"WindowsGreek", "CP1253"},
    {"WindowsHebrew", "CP1255"},
    {"WindowsTurkish", "CP1254"},
    {"WindowsTradChinese", "CP950"},
    {"WindowsSimpChinese", "CP936"},
    {"WindowsJapanese", "CP932"},
    {"WindowsKorean", "CP949"},
    {"CodePage437", "CP437"},
    {"CodePage850", "CP850"},
    {"CodePage852", "CP852"},
    {"CodePage855", "CP855"},
    {"CodePage857", "CP857"},
    {"CodePage860", "CP860"},
    {"CodePage861", "CP861"},
    {"CodePage863", "CP863"},
    {"CodePage864", "CP864"},
    {"CodePage865", "CP865"},
    {"CodePage869", "CP869"},
    {"LICS", ""},
    {"LMBCS", ""},
};

/* The upper-cased text, for the field-name set. */
std::string TABUpper(const std::string &osText)
{
    std::string osUpper(osText);
    for (char &c : osUpper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return osUpper;
}

/* The text recoded, or the text itself when the recoding fails. */
std::string TABRecode(const std::string &osText, const char *pszFrom,
                      const char *pszTo)
{
    char *pszRecoded = QOXRecode(osText.c_str(), pszFrom, pszTo);
    if (pszRecoded == nullptr)
        return osText;
    std::string osResult(pszRecoded);
    VUQFree(pszRecoded);
    return osResult;
}

}  // namespace

const char *MapInfoCharsetToEncoding(const char *pszCharset)
{
    if (pszCharset == nullptr)
        return "";
    for (const auto &sEntry : asTABCharsets)
    {
        if (EQUAL(pszCharset, sEntry.pszCharset))
            return sEntry.pszEncoding;
    }
    QOXError(QE_Warning, QOXE_Unsupported,
             "Cannot find iconv encoding corresponding to MapInfo %s charset",
             pszCharset);
    return "";
}

const char *EncodingToMapInfoCharset(const char *pszEncoding)
{
    if (pszEncoding == nullptr)
        return "Neutral";
    for (const auto &sEntry : asTABCharsets)
    {
        if (EQUAL(pszEncoding, sEntry.pszEncoding))
            return sEntry.pszCharset;
    }
    QOXError(QE_Warning, QOXE_Unsupported,
             "Cannot find MapInfo charset corresponding to iconv %s encoding",
             pszEncoding);
    return "Neutral";
}

/************************************************************************/
/*                            IMapInfoFile                              */
/************************************************************************/

IMapInfoFile::IMapInfoFile() = default;

IMapInfoFile::~IMapInfoFile()
{
    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    VUQFree(m_pszCharset);
    m_pszCharset = nullptr;
}

int IMapInfoFile::Open(const char *pszFname, const char *pszAccess,
                       bool bTestOpenNoError, const char *pszCharset)
{
    if (pszAccess != nullptr && STARTS_WITH_CI(pszAccess, "r"))
        return Open(pszFname, TABRead, bTestOpenNoError, pszCharset);
    if (pszAccess != nullptr && STARTS_WITH_CI(pszAccess, "w"))
        return Open(pszFname, TABWrite, bTestOpenNoError, pszCharset);
    QOXError(QE_Failure, QOXE_FileAccess,
             "Open() failed: access mode \"%s\" not supported",
             pszAccess ? pszAccess : "");
    return -1;
}

int IMapInfoFile::SetCharset(const char *pszCharset)
{
    if (pszCharset == nullptr || pszCharset[0] == '\0')
        return -1;
    if (pszCharset == m_pszCharset)
        return 0;
    char *pszNew = QOXStrdup(pszCharset);
    VUQFree(m_pszCharset);
    m_pszCharset = pszNew;
    return 0;
}

const char *IMapInfoFile::GetEncoding() const
{
    return MapInfoCharsetToEncoding(GetCharset());
}

bool IMapInfoFile::NeedsRecoding() const
{
    const char *pszEncoding = GetEncoding();
    return pszEncoding[0] != '\0' &&
           QOXCanRecode("test", pszEncoding, QOX_ENC_UTF8);
}

/************************************************************************/
/*                      Reading through the filters                     */
/************************************************************************/

ZEKFeature *IMapInfoFile::GetNextFeature()
{
    VIntBig nFeatureId = GetNextFeatureId(m_nCurFeatureId);
    while (nFeatureId != -1)
    {
        TABFeature *poFeatureRef = GetFeatureRef(nFeatureId);
        if (poFeatureRef == nullptr)
            return nullptr;

        ZEKGeometry *poGeom = poFeatureRef->GetGeometryRef();
        const bool bPassSpatial =
            m_poSpatialFilter == nullptr ||
            (poGeom != nullptr && FilterGeometry(poGeom));
        const bool bPassAttr =
            bPassSpatial && (m_poAttrFilter == nullptr ||
                             m_poAttrFilter->Evaluate(poFeatureRef));
        if (bPassSpatial && bPassAttr)
        {
            // The caller takes the feature over from the current slot.
            if (poFeatureRef == m_poCurFeature)
                m_poCurFeature = nullptr;
            if (poGeom != nullptr)
                poGeom->assignSpatialReference(GetSpatialRef());
            m_nFeaturesReadCount++;
            return poFeatureRef;
        }
        nFeatureId = GetNextFeatureId(nFeatureId);
    }
    return nullptr;
}

ZEKFeature *IMapInfoFile::GetFeature(VIntBig nFeatureId)
{
    TABFeature *poFeatureRef = GetFeatureRef(nFeatureId);
    if (poFeatureRef == nullptr)
        return nullptr;
    if (poFeatureRef == m_poCurFeature)
        m_poCurFeature = nullptr;
    return poFeatureRef;
}

/************************************************************************/
/*                           Writing features                           */
/************************************************************************/

TABFeature *IMapInfoFile::ToTABFeature(ZEKFeature *poFeature,
                                       ZEKErrorCode *peSplitStatus)
{
    if (peSplitStatus)
        *peSplitStatus = ZEKERR_NONE;

    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    const ZEKwkbGeometryType eType =
        poGeom ? ZEK_GT_Flatten(poGeom->getGeometryType()) : wkbNone;
    const char *pszStyle = poFeature->GetStyleString();

    TABFeature *poTABFeature = nullptr;
    switch (eType)
    {
        case wkbPoint:
        {
            const int nKind =
                pszStyle != nullptr
                    ? ITABFeatureSymbol::SymbolKindFromStyle(pszStyle)
                    : 1;
            if (nKind == 2)
                poTABFeature = new TABFontPoint(poFeature->GetDefnRef());
            else if (nKind == 3)
                poTABFeature = new TABCustomPoint(poFeature->GetDefnRef());
            else
                poTABFeature = new TABPoint(poFeature->GetDefnRef());
            break;
        }
        case wkbLineString:
        case wkbMultiLineString:
            poTABFeature = new TABPolyline(poFeature->GetDefnRef());
            break;
        case wkbPolygon:
        case wkbMultiPolygon:
            poTABFeature = new TABRegion(poFeature->GetDefnRef());
            break;
        case wkbMultiPoint:
        case wkbGeometryCollection:
        {
            // Each part becomes a feature of its own.
            std::unique_ptr<ZEKFeature> poCopy(poFeature->Clone());
            if (poCopy == nullptr)
            {
                if (peSplitStatus)
                    *peSplitStatus = ZEKERR_FAILURE;
                return nullptr;
            }
            const ZEKGeometryCollection *poColl =
                poGeom->toGeometryCollection();
            ZEKErrorCode eStatus = ZEKERR_NONE;
            for (int i = 0; i < poColl->getNumGeometries(); i++)
            {
                poCopy->SetFID(-1);
                poCopy->SetGeometry(poColl->getGeometryRef(i));
                eStatus = ICreateFeature(poCopy.get());
                if (eStatus != ZEKERR_NONE)
                    break;
            }
            if (peSplitStatus)
                *peSplitStatus = eStatus;
            return nullptr;
        }
        default:
            poTABFeature = new TABFeature(poFeature->GetDefnRef());
            break;
    }

    if (pszStyle != nullptr)
    {
        if (eType == wkbPoint)
            dynamic_cast<ITABFeatureSymbol *>(poTABFeature)
                ->SetSymbolFromStyleString(pszStyle);
        else if (eType == wkbLineString || eType == wkbMultiLineString)
            static_cast<TABPolyline *>(poTABFeature)
                ->SetPenFromStyleString(pszStyle);
        else if (eType == wkbPolygon || eType == wkbMultiPolygon)
        {
            static_cast<TABRegion *>(poTABFeature)
                ->SetPenFromStyleString(pszStyle);
            static_cast<TABRegion *>(poTABFeature)
                ->SetBrushFromStyleString(pszStyle);
        }
    }
    if (poGeom != nullptr)
        poTABFeature->SetGeometry(poGeom);
    for (int i = 0; i < poFeature->GetDefnRef()->GetFieldCount(); i++)
        poTABFeature->SetField(i, poFeature->GetRawFieldRef(i));
    poTABFeature->SetFID(poFeature->GetFID());
    return poTABFeature;
}

ZEKErrorCode IMapInfoFile::ICreateFeature(ZEKFeature *poFeature)
{
    ZEKErrorCode eSplitStatus = ZEKERR_NONE;
    TABFeature *poTABFeature = ToTABFeature(poFeature, &eSplitStatus);
    if (poTABFeature == nullptr)
        return eSplitStatus;

    const ZEKErrorCode eErr = CreateFeature(poTABFeature);
    if (eErr == ZEKERR_NONE)
        poFeature->SetFID(poTABFeature->GetFID());
    delete poTABFeature;
    return eErr;
}

/************************************************************************/
/*                            Field creation                            */
/************************************************************************/

int IMapInfoFile::NativeTypeForField(const ZEKFieldDefn *poField,
                                     TABNativeType &eType, int &nWidth,
                                     int &nPrecision)
{
    nWidth = poField->GetWidth();
    nPrecision = poField->GetPrecision();
    switch (poField->GetType())
    {
        case ZFTInteger:
            eType = TABFInteger;
            if (nWidth == 0)
                nWidth = 12;
            break;
        case ZFTReal:
            if (nWidth == 0 && nPrecision == 0)
            {
                eType = TABFFloat;
                nWidth = 32;
            }
            else
            {
                eType = TABFDecimal;
                if (nWidth > 20 || nWidth - nPrecision < 2 || nPrecision > 16)
                {
                    const int nOrigWidth = nWidth;
                    const int nOrigPrecision = nPrecision;
                    if (nWidth > 20)
                        nWidth = 20;
                    if (nWidth - nPrecision < 2)
                        nPrecision = nWidth - 2;
                    if (nPrecision > 16)
                        nPrecision = 16;
                    QOXDebug("MITAB",
                             "Adjusting initial width,precision of %s from "
                             "%d,%d to %d,%d",
                             poField->GetNameRef(), nOrigWidth,
                             nOrigPrecision, nWidth, nPrecision);
                }
            }
            break;
        case ZFTString:
            eType = TABFChar;
            if (!(nWidth > 0 && nWidth < 254))
                nWidth = 254;
            break;
        case ZFTDate:
            eType = TABFDate;
            if (nWidth == 0)
                nWidth = 10;
            break;
        case ZFTTime:
            eType = TABFTime;
            if (nWidth == 0)
                nWidth = 9;
            break;
        case ZFTDateTime:
            eType = TABFDateTime;
            if (nWidth == 0)
                nWidth = 19;
            break;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "IMapInfoFile::CreateField() called with unsupported "
                     "field type %d.\nNote that Mapinfo files don't support "
                     "list field types.\n",
                     static_cast<int>(poField->GetType()));
            return -1;
    }
    return 0;
}

ZEKErrorCode IMapInfoFile::CreateField(ZEKFieldDefn *poField, int bApproxOK)
{
    TABNativeType eType = TABFUnknown;
    int nWidth = 0;
    int nPrecision = 0;
    if (NativeTypeForField(poField, eType, nWidth, nPrecision) != 0)
        return ZEKERR_FAILURE;
    if (AddFieldNative(poField->GetNameRef(), eType, nWidth, nPrecision,
                       false, false, bApproxOK) < 0)
        return ZEKERR_FAILURE;
    return ZEKERR_NONE;
}

std::string IMapInfoFile::MakeUniqueFieldName(const char *pszName) const
{
    const std::string osAsked(pszName ? pszName : "");
    const char *pszEncoding = GetEncoding();
    const bool bRecode = pszEncoding[0] != '\0';
    const std::string osWork =
        bRecode ? TABRecode(osAsked, QOX_ENC_UTF8, pszEncoding) : osAsked;

    std::string osCandidate = osWork.substr(0, 31);
    const auto Taken = [this](const std::string &osName)
    { return m_oSetFields.find(TABUpper(osName)) != m_oSetFields.end(); };

    unsigned nTry = 1;
    while (Taken(osCandidate) && nTry < 10)
    {
        osCandidate = QOXSPrintf("%.29s_%.1u", osWork.c_str(), nTry);
        nTry++;
    }
    while (Taken(osCandidate) && nTry < 100)
    {
        osCandidate = QOXSPrintf("%.29s%.2u", osWork.c_str(), nTry);
        nTry++;
    }
    if (Taken(osCandidate))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Too many field names like '%s' when truncated to 31 letters "
                 "for MapInfo format.",
                 osAsked.c_str());
    }

    if (bRecode)
        osCandidate = TABRecode(osCandidate, pszEncoding, QOX_ENC_UTF8);
    if (!EQUAL(osCandidate.c_str(), osAsked.c_str()))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Normalized/laundered field name: '%s' to '%s'",
                 osAsked.c_str(), osCandidate.c_str());
    }
    return osCandidate;
}

/************************************************************************/
/*                        Opening by content                            */
/************************************************************************/

int IMapInfoFile::ClassifyTABFile(const char *pszPath)
{
    std::string osPath(pszPath ? pszPath : "");
    TABFixExtensionCase(osPath);
    char **papszLines = TABReadAllLines(osPath.c_str());
    if (papszLines == nullptr)
        return 0;

    bool bFoundFields = false;
    bool bFoundView = false;
    bool bFoundSeamless = false;
    for (int i = 0; papszLines[i] != nullptr; i++)
    {
        const char *pszLine = papszLines[i];
        while (*pszLine == ' ' || *pszLine == '\t' || *pszLine == '\r' ||
               *pszLine == '\n')
            pszLine++;
        if (STARTS_WITH_CI(pszLine, "Fields"))
            bFoundFields = true;
        else if (STARTS_WITH_CI(pszLine, "create view"))
            bFoundView = true;
        else if (STARTS_WITH_CI(pszLine, "\"\\IsSeamless\" = \"TRUE\""))
            bFoundSeamless = true;
    }
    QSLDestroy(papszLines);

    if (bFoundView)
        return 2;
    if (!bFoundFields)
        return 0;
    if (bFoundSeamless)
        return 3;
    return 1;
}

IMapInfoFile *IMapInfoFile::NewOfFileClass(int nFileClass)
{
    if (nFileClass == 1)
        return new TABFile();
    if (nFileClass == 2)
        return new TABView();
    if (nFileClass == 3)
        return new TABSeamless();
    if (nFileClass == 4)
        return new MIFFile();
    return nullptr;
}

IMapInfoFile *IMapInfoFile::OpenByContent(const char *pszPath, bool bUpdate,
                                          bool bTestOpenNoError)
{
    if (pszPath == nullptr)
        return nullptr;
    const size_t nLen = strlen(pszPath);

    IMapInfoFile *poFile = nullptr;
    if (nLen >= 5 && (EQUAL(pszPath + nLen - 4, ".MIF") ||
                      EQUAL(pszPath + nLen - 4, ".MID")))
    {
        poFile = NewOfFileClass(4);
    }
    else if (nLen >= 5 && EQUAL(pszPath + nLen - 4, ".TAB"))
    {
        const int nClass = ClassifyTABFile(pszPath);
        if (nClass != 0)
            poFile = NewOfFileClass(nClass);
    }

    if (poFile != nullptr &&
        poFile->Open(pszPath, bUpdate ? TABReadWrite : TABRead,
                     bTestOpenNoError, nullptr) != 0)
    {
        delete poFile;
        poFile = nullptr;
    }

    if (poFile == nullptr && !bTestOpenNoError)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "%s could not be opened as a MapInfo dataset.", pszPath);
    }
    return poFile;
}
