/*
 * zekdxfdatasource.cpp: the read side of the DXF driver. Opening reads the
 * HEADER and TABLES sections into lookups that the entity readers, the
 * style builder and the writer share, hands the BLOCKS section to the
 * blocks reader and remembers where the ENTITIES section starts.
 */
#include "zek_dxf.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

int DXFAtoi(const char *pszValue)
{
    const long long nValue = strtoll(pszValue, nullptr, 10);
    if (nValue > 2147483647LL)
        return 2147483647;
    if (nValue < -2147483647LL - 1)
        return static_cast<int>(-2147483647LL - 1);
    return static_cast<int>(nValue);
}

QOXString DXFUpper(const std::string &osText)
{
    QOXString osUpper(osText);
    for (auto &ch : osUpper)
    {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return osUpper;
}

// Hands the group that ended a run of reads back to the reader, so that the
// caller sees it next; a failed read there is an error.
bool PutBackGroup(ZEKDXFDataSource *poDS, int nCode)
{
    if (nCode < 0)
    {
        DXF_READER_ERROR(poDS);
        return false;
    }
    poDS->oReader.UnreadValue();
    return true;
}

}  // namespace

/************************************************************************/
/*                     Construction and layers                          */
/************************************************************************/

ZEKDXFDataSource::~ZEKDXFDataSource()
{
    while (!apoLayerList.empty())
        apoLayerList.pop_back();
    if (fpDXF != nullptr)
    {
        VUQFCloseL(fpDXF);
        fpDXF = nullptr;
    }
}

ZEKLayer *ZEKDXFDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
        return nullptr;
    return apoLayerList[iLayer].get();
}

void ZEKDXFDataSource::ReportReadError(const char *pszSrcFile,
                                       int nSrcLine) const
{
    QOXError(QE_Failure, QOXE_Generic, "%s, %d: error at line %d of %s",
             QOXGetFilename(pszSrcFile), nSrcLine, oReader.GetLineNumber(),
             osFileName.c_str());
}

QOXString ZEKDXFDataSource::Recoded(const char *pszText) const
{
    char *pszRecoded = QOXRecode(pszText, osEncoding.c_str(), "UTF-8");
    QOXString osRet(pszRecoded);
    VUQFree(pszRecoded);
    return osRet;
}

/************************************************************************/
/*                                Open                                  */
/************************************************************************/

bool ZEKDXFDataSource::Open(const char *pszFilename, bool bHeaderOnly)
{
    osEncoding = "ISO-8859-1";
    osFileName = pszFilename ? pszFilename : "";

    bInlineBlocks =
        QOXTestBool(QOXGetConfigOption("DXF_INLINE_BLOCKS", "TRUE"));
    bMergeBlockGeometries =
        QOXTestBool(QOXGetConfigOption("DXF_MERGE_BLOCK_GEOMETRIES", "TRUE"));
    bTranslateEscapes = QOXTestBool(
        QOXGetConfigOption("DXF_TRANSLATE_ESCAPE_SEQUENCES", "TRUE"));
    bIncludeRawCodeValues = QOXTestBool(
        QOXGetConfigOption("DXF_INCLUDE_RAW_CODE_VALUES", "FALSE"));
    b3DExtensibleMode =
        QOXTestBool(QOXGetConfigOption("DXF_3D_EXTENSIBLE_MODE", "FALSE"));
    if (QOXTestBool(QOXGetConfigOption("DXF_HEADER_ONLY", "FALSE")))
        bHeaderOnly = true;

    if (pszFilename == nullptr)
        return false;
    fpDXF = VUQFOpenL(pszFilename, "rb");
    if (fpDXF == nullptr)
        return false;
    oReader.Attach(fpDXF);

    char szLineBuf[81];
    if (oReader.ReadValue(szLineBuf, sizeof(szLineBuf)) != 0 ||
        !EQUAL(szLineBuf, "SECTION"))
        return false;
    if (oReader.ReadValue(szLineBuf, sizeof(szLineBuf)) != 2 ||
        (!EQUAL(szLineBuf, "HEADER") && !EQUAL(szLineBuf, "ENTITIES") &&
         !EQUAL(szLineBuf, "TABLES")))
        return false;

    // Each structural read below must give a group; a missing one is a
    // read error.
    auto ReadStructure = [this, &szLineBuf]()
    {
        if (oReader.ReadValue(szLineBuf, sizeof(szLineBuf)) >= 0)
            return true;
        DXF_READER_ERROR(this);
        return false;
    };
    // Steps over the ENDSEC closing a section and the SECTION opening the
    // next one, whichever of them is there.
    auto SkipSectionBoundary = [&]()
    {
        if (EQUAL(szLineBuf, "ENDSEC") && !ReadStructure())
            return false;
        return !(EQUAL(szLineBuf, "SECTION") && !ReadStructure());
    };
    auto LoadSection = [&](bool (ZEKDXFDataSource::*pfnLoad)())
    { return (this->*pfnLoad)() && ReadStructure(); };

    const bool bEntitiesOnly = EQUAL(szLineBuf, "ENTITIES");
    if (EQUAL(szLineBuf, "HEADER"))
    {
        if (!LoadSection(&ZEKDXFDataSource::LoadHeaderVariables) ||
            !SkipSectionBoundary())
            return false;
        if (EQUAL(szLineBuf, "CLASSES"))
        {
            char szClassBuf[257];
            int nCode = 0;
            while ((nCode = oReader.ReadValue(szClassBuf,
                                              sizeof(szClassBuf))) > -1 &&
                   !EQUAL(szClassBuf, "ENDSEC"))
            {
            }
            szLineBuf[0] = '\0';
            if (nCode > -1)
            {
                strncpy(szLineBuf, szClassBuf, sizeof(szLineBuf) - 1);
                szLineBuf[sizeof(szLineBuf) - 1] = '\0';
            }
        }
        if (!SkipSectionBoundary())
            return false;
        if (EQUAL(szLineBuf, "TABLES") &&
            !LoadSection(&ZEKDXFDataSource::LoadTablesSection))
            return false;
    }
    else if (EQUAL(szLineBuf, "TABLES"))
    {
        if (const char *pszEncoding =
                QOXGetConfigOption("DXF_ENCODING", nullptr))
            osEncoding = pszEncoding;
        if (!LoadSection(&ZEKDXFDataSource::LoadTablesSection))
            return false;
    }

    if (!bInlineBlocks)
        apoLayerList.emplace_back(new ZEKDXFBlocksLayer(this));
    apoLayerList.emplace_back(new ZEKDXFLayer(this));

    if (!bEntitiesOnly)
    {
        if (!SkipSectionBoundary())
            return false;
        if (EQUAL(szLineBuf, "BLOCKS") &&
            !LoadSection(&ZEKDXFDataSource::LoadBlocksSection))
            return false;
    }

    if (bHeaderOnly)
        return true;

    if (EQUAL(szLineBuf, "SECTION") && !ReadStructure())
        return false;
    if (!EQUAL(szLineBuf, "ENTITIES"))
    {
        DXF_READER_ERROR(this);
        return false;
    }

    nEntitiesOffset = static_cast<unsigned int>(oReader.GetFilePosition());
    nEntitiesLine = oReader.GetLineNumber();
    apoLayerList.front()->ResetReading();
    return true;
}

/************************************************************************/
/*                         LoadHeaderVariables                          */
/************************************************************************/

bool ZEKDXFDataSource::LoadHeaderVariables()
{
    char szLineBuf[257];
    auto ReadVariables = [this, &szLineBuf]()
    {
        int nCode = 0;
        while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) >
                   -1 &&
               !EQUAL(szLineBuf, "ENDSEC"))
        {
            if (nCode != 9)
                continue;
            const QOXString osName = szLineBuf;
            if (oReader.ReadValue(szLineBuf, sizeof(szLineBuf)) < 0)
            {
                DXF_READER_ERROR(this);
                return false;
            }
            oHeaderVars[osName] = szLineBuf;
        }
        if (nCode < 0)
        {
            DXF_READER_ERROR(this);
            return false;
        }
        return true;
    };

    if (!ReadVariables())
        return false;

    // Some writers end the section early and go on with more variables.
    const int nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf));
    if (!PutBackGroup(this, nCode))
        return false;
    if (nCode == 9 && szLineBuf[0] == '$')
    {
        if (!ReadVariables())
            return false;
    }

    QOXDebug("DXF", "Read %d header variables.",
             static_cast<int>(oHeaderVars.size()));

    const QOXString osCodePage =
        GetHeaderVariable("$DWGCODEPAGE", "ANSI_1252");
    if (osCodePage == "ANSI_1252")
        osEncoding = "ISO-8859-1";
    else if (STARTS_WITH_CI(osCodePage.c_str(), "ANSI_"))
        osEncoding = "CP" + osCodePage.substr(5);
    else
        osEncoding = "ISO-8859-1";

    if (const char *pszEncoding = QOXGetConfigOption("DXF_ENCODING", nullptr))
        osEncoding = pszEncoding;

    if (osEncoding != "ISO-8859-1")
    {
        QOXDebug("DXF", "Treating DXF as encoding '%s', $DWGCODEPAGE='%s'",
                 osEncoding.c_str(), osCodePage.c_str());
    }
    return true;
}

/************************************************************************/
/*                          LoadTablesSection                           */
/************************************************************************/

bool ZEKDXFDataSource::LoadTablesSection()
{
    char szLineBuf[257];
    while (true)
    {
        int nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf));
        if (nCode < 0)
        {
            DXF_READER_ERROR(this);
            return false;
        }
        if (EQUAL(szLineBuf, "ENDSEC"))
            break;
        if (nCode != 0 || !EQUAL(szLineBuf, "TABLE"))
            continue;

        nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf));
        if (nCode < 0)
        {
            DXF_READER_ERROR(this);
            return false;
        }
        if (nCode != 2)
            continue;

        while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) >
                   -1 &&
               !EQUAL(szLineBuf, "ENDTAB"))
        {
            if (nCode != 0)
                continue;
            bool bOK = true;
            if (EQUAL(szLineBuf, "LAYER"))
                bOK = LoadLayerRecord();
            else if (EQUAL(szLineBuf, "LTYPE"))
                bOK = LoadLineTypeRecord();
            else if (EQUAL(szLineBuf, "STYLE"))
                bOK = LoadTextStyleRecord();
            else if (EQUAL(szLineBuf, "DIMSTYLE"))
                bOK = LoadDimStyleRecord();
            if (!bOK)
                return false;
        }
    }

    QOXDebug("DXF", "Read %d layer definitions.",
             static_cast<int>(oLayerProps.size()));
    return true;
}

/************************************************************************/
/*                            Table records                             */
/************************************************************************/

bool ZEKDXFDataSource::LoadLayerRecord()
{
    char szLineBuf[257];
    int nCode = 0;
    QOXString osName;
    DXFPropertyMap oProps;
    oProps["Hidden"] = "0";

    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > 0)
    {
        switch (nCode)
        {
            case 2:
                osName = Recoded(szLineBuf);
                oProps["Exists"] = "1";
                break;
            case 6:
                oProps["Linetype"] = Recoded(szLineBuf);
                break;
            case 39:
            case 370:
                oProps["LineWeight"] = szLineBuf;
                break;
            case 62:
                oProps["Color"] = szLineBuf;
                if (DXFAtoi(szLineBuf) < 0 && oProps["Hidden"] != "2")
                    oProps["Hidden"] = "1";
                break;
            case 70:
                oProps["Flags"] = szLineBuf;
                if (DXFAtoi(szLineBuf) & 0x01)
                    oProps["Hidden"] = "2";
                break;
            case 420:
                oProps["TrueColor"] = szLineBuf;
                break;
            default:
                break;
        }
    }
    if (!PutBackGroup(this, nCode))
        return false;
    oLayerProps[osName] = std::move(oProps);
    return true;
}

bool ZEKDXFDataSource::LoadLineTypeRecord()
{
    char szLineBuf[257];
    int nCode = 0;
    QOXString osName;
    std::vector<double> adfPattern;

    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > 0)
    {
        if (nCode == 2)
        {
            osName = Recoded(szLineBuf);
        }
        else if (nCode == 49)
        {
            // Consecutive dashes (or gaps) make one longer dash (or gap).
            const double dfLength = QOXAtof(szLineBuf);
            if (!adfPattern.empty() &&
                (adfPattern.back() < 0.0) == (dfLength < 0.0))
                adfPattern.back() += dfLength;
            else
                adfPattern.push_back(dfLength);
        }
    }
    if (!PutBackGroup(this, nCode))
        return false;

    if (adfPattern.size() % 2 == 1)
    {
        adfPattern.front() += adfPattern.back();
        adfPattern.pop_back();
    }
    if (!adfPattern.empty())
    {
        if (adfPattern.size() > 1 && adfPattern.front() < 0.0)
        {
            const double dfFirst = adfPattern.front();
            adfPattern.erase(adfPattern.begin());
            adfPattern.push_back(dfFirst);
        }
        oLineTypePatterns[osName] = std::move(adfPattern);
    }
    return true;
}

bool ZEKDXFDataSource::LoadTextStyleRecord()
{
    char szLineBuf[257];
    int nCode = 0;
    QOXString osName;
    QOXString osHandle;
    bool bInsideAcadSection = false;

    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > 0)
    {
        switch (nCode)
        {
            case 2:
                osName = DXFUpper(Recoded(szLineBuf));
                oTextStyleProps[osName];
                break;
            case 5:
                osHandle = szLineBuf;
                break;
            case 41:
                oTextStyleProps[osName]["Width"] = szLineBuf;
                break;
            case 70:
                // A shape-file entry, not a text style.
                if (DXFAtoi(szLineBuf) & 0x01)
                    return true;
                break;
            case 1001:
                bInsideAcadSection = EQUAL(szLineBuf, "ACAD");
                break;
            case 1000:
                if (bInsideAcadSection)
                    oTextStyleProps[osName]["Font"] = szLineBuf;
                break;
            case 1071:
                if (bInsideAcadSection)
                {
                    const int nFlags = DXFAtoi(szLineBuf);
                    oTextStyleProps[osName]["Bold"] =
                        (nFlags & 0x2000000) ? "1" : "0";
                    oTextStyleProps[osName]["Italic"] =
                        (nFlags & 0x1000000) ? "1" : "0";
                }
                break;
            default:
                break;
        }
    }
    if (!PutBackGroup(this, nCode))
        return false;
    if (!osHandle.empty())
        oTextStyleNameByHandle[osHandle] = osName;
    return true;
}

bool ZEKDXFDataSource::LoadDimStyleRecord()
{
    char szLineBuf[257];
    int nCode = 0;
    QOXString osName;
    DXFPropertyMap oProps;
    FillDefaultDimStyleProperties(oProps);

    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > 0)
    {
        if (nCode == 2)
            osName = Recoded(szLineBuf);
        else if (const char *pszProperty = DXFDimStylePropertyName(nCode))
            oProps[pszProperty] = szLineBuf;
    }
    if (!PutBackGroup(this, nCode))
        return false;
    oDimStyleProps[osName] = std::move(oProps);
    return true;
}

/************************************************************************/
/*                          LoadBlocksSection                           */
/************************************************************************/

bool ZEKDXFDataSource::LoadBlocksSection()
{
    // Block definitions are built by the blocks reader of the entity side;
    // until it is in place the section is passed over.
    char szLineBuf[257];
    int nCode = 0;
    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > -1 &&
           !(nCode == 0 && EQUAL(szLineBuf, "ENDSEC")))
    {
    }
    if (nCode < 0)
    {
        DXF_READER_ERROR(this);
        return false;
    }
    QOXDebug("DXF", "Read %d blocks with meaningful geometry.",
             static_cast<int>(oBlockDefinitions.size()));
    return true;
}

/************************************************************************/
/*                              Lookups                                 */
/************************************************************************/

const char *ZEKDXFDataSource::GetHeaderVariable(const char *pszName,
                                                const char *pszDefault)
{
    if (pszName == nullptr)
        return pszDefault;
    auto oIter = oHeaderVars.find(pszName);
    return oIter == oHeaderVars.end() ? pszDefault : oIter->second.c_str();
}

const char *ZEKDXFDataSource::GetLayerProperty(const char *pszLayer,
                                               const char *pszProperty)
{
    if (pszLayer == nullptr || pszProperty == nullptr)
        return nullptr;
    try
    {
        return oLayerProps[pszLayer][pszProperty].c_str();
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
}

std::vector<double>
ZEKDXFDataSource::GetLineTypePattern(const char *pszLineType) const
{
    if (pszLineType == nullptr)
        return std::vector<double>();
    auto oIter = oLineTypePatterns.find(pszLineType);
    return oIter == oLineTypePatterns.end() ? std::vector<double>()
                                            : oIter->second;
}

const char *ZEKDXFDataSource::GetTextStyleProperty(const char *pszStyle,
                                                   const char *pszProperty,
                                                   const char *pszDefault)
{
    if (pszStyle == nullptr || pszProperty == nullptr)
        return pszDefault;
    auto oStyle = oTextStyleProps.find(DXFUpper(pszStyle).c_str());
    if (oStyle == oTextStyleProps.end())
        return pszDefault;
    auto oProp = oStyle->second.find(pszProperty);
    return oProp == oStyle->second.end() ? pszDefault : oProp->second.c_str();
}

bool ZEKDXFDataSource::HasTextStyle(const char *pszStyle) const
{
    if (pszStyle == nullptr)
        return false;
    return oTextStyleProps.count(DXFUpper(pszStyle)) > 0;
}

QOXString ZEKDXFDataSource::GetTextStyleNameForHandle(
    const char *pszHandle) const
{
    if (pszHandle == nullptr)
        return QOXString();
    auto oIter = oTextStyleNameByHandle.find(pszHandle);
    return oIter == oTextStyleNameByHandle.end() ? QOXString()
                                                 : oIter->second;
}

bool ZEKDXFDataSource::GetDimStyleProperties(const char *pszStyle,
                                             DXFPropertyMap &oProperties) const
{
    if (pszStyle != nullptr)
    {
        auto oIter = oDimStyleProps.find(pszStyle);
        if (oIter != oDimStyleProps.end())
        {
            oProperties = oIter->second;
            return true;
        }
    }
    FillDefaultDimStyleProperties(oProperties);
    return false;
}

void ZEKDXFDataSource::FillDefaultDimStyleProperties(
    DXFPropertyMap &oProperties)
{
    for (const int *pnCode = DXFKnownDimStyleCodes(); *pnCode != 0; ++pnCode)
    {
        oProperties[DXFDimStylePropertyName(*pnCode)] =
            DXFDimStylePropertyDefault(*pnCode);
    }
}

/************************************************************************/
/*                          GetAcDsEntityData                           */
/************************************************************************/

size_t ZEKDXFDataSource::GetAcDsEntityData(const char *pszEntityHandle,
                                           const unsigned char **ppabyData)
{
    if (pszEntityHandle == nullptr || ppabyData == nullptr)
        return 0;

    auto Answer = [this, pszEntityHandle, ppabyData]() -> size_t
    {
        auto oIter = oAcDsEntityData.find(pszEntityHandle);
        if (oIter == oAcDsEntityData.end() || oIter->second.empty())
            return 0;
        *ppabyData = oIter->second.data();
        return oIter->second.size();
    };
    if (bAcDsDataLoaded)
        return Answer();

    const int nPrevPosition = oReader.GetFilePosition();
    const int nPrevLineNumber = oReader.GetLineNumber();

    char szLineBuf[4096];
    int nCode = 0;
    bool bFound = false;
    while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) > -1)
    {
        if (nCode == 0 && EQUAL(szLineBuf, "SECTION"))
        {
            nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf));
            if (nCode < 0)
                break;
            if (nCode == 2 && EQUAL(szLineBuf, "ACDSDATA"))
            {
                bFound = true;
                break;
            }
        }
    }
    if (!bFound)
    {
        oReader.Reposition(nPrevPosition, nPrevLineNumber);
        return 0;
    }

    bool bInAcDsRecord = false;
    bool bGotAsmData = false;
    QOXString osThisHandle;
    // The group that ended a run of data groups waits here to be handled
    // like any other group.
    bool bHavePending = false;
    while (true)
    {
        if (bHavePending)
            bHavePending = false;
        else
            nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf));
        if (nCode < 0 || (nCode == 0 && EQUAL(szLineBuf, "ENDSEC")))
            break;

        if (nCode == 0)
        {
            bInAcDsRecord = EQUAL(szLineBuf, "ACDSRECORD");
            osThisHandle.clear();
            bGotAsmData = false;
            continue;
        }
        if (!bInAcDsRecord)
            continue;

        if (nCode == 320)
        {
            osThisHandle = szLineBuf;
        }
        else if (nCode == 2)
        {
            bGotAsmData = EQUAL(szLineBuf, "ASM_Data");
        }
        else if (nCode == 94 && bGotAsmData)
        {
            const long long nLen = strtoll(szLineBuf, nullptr, 10);
            if (nLen < 1 || nLen > 1048576)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "ACDSRECORD data for entity %s is too long (more "
                         "than 1MB in size) and was skipped.",
                         pszEntityHandle);
                continue;
            }
            std::vector<unsigned char> &abyData =
                oAcDsEntityData[osThisHandle];
            abyData.assign(static_cast<size_t>(nLen), 0);
            size_t nPos = 0;
            bool bFull = false;
            while ((nCode = oReader.ReadValue(szLineBuf, sizeof(szLineBuf))) ==
                   310)
            {
                if (bFull)
                    continue;
                int nBytes = 0;
                unsigned char *pabyBytes = QOXHexToBinary(szLineBuf, &nBytes);
                if (nPos + static_cast<size_t>(nBytes) > abyData.size())
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Too many bytes in ACDSRECORD data for entity "
                             "%s. Is the length (group code 94) correct?",
                             pszEntityHandle);
                    bFull = true;
                }
                else if (nBytes > 0)
                {
                    memcpy(abyData.data() + nPos, pabyBytes, nBytes);
                    nPos += nBytes;
                }
                VUQFree(pabyBytes);
            }
            bHavePending = true;
        }
    }

    oReader.Reposition(nPrevPosition, nPrevLineNumber);
    bAcDsDataLoaded = true;
    return Answer();
}

/************************************************************************/
/*                         AddStandardDXFFields                         */
/************************************************************************/

void ZEKDXFDataSource::AddStandardDXFFields(ZEKFeatureDefn *poDefn,
                                            int nFieldModes)
{
    auto Add = [poDefn](const char *pszName, ZEKFieldType eType,
                        ZEKFieldSubType eSubType = ZFSTNone)
    {
        ZEKFieldDefn oField(pszName, eType);
        oField.SetSubType(eSubType);
        poDefn->AddFieldDefn(&oField);
    };

    Add("Layer", ZFTString);
    Add("PaperSpace", ZFTInteger, ZFSTBoolean);
    Add("SubClasses", ZFTString);
    if (nFieldModes & ZEK_DXF_FIELD_MODE_INCLUDE_RAW_CODE_VALUES)
        Add("RawCodeValues", ZFTStringList);
    Add("Linetype", ZFTString);
    Add("EntityHandle", ZFTString);
    Add("Text", ZFTString);
    if (nFieldModes & ZEK_DXF_FIELD_MODE_INCLUDE_3D_MODE_FIELDS)
    {
        Add("ASMData", ZFTBinary);
        Add("ASMTransform", ZFTRealList);
    }
    if (nFieldModes & ZEK_DXF_FIELD_MODE_INCLUDE_BLOCK_FIELDS)
    {
        Add("BlockName", ZFTString);
        Add("BlockScale", ZFTRealList);
        Add("BlockAngle", ZFTReal);
        Add("BlockOCSNormal", ZFTRealList);
        Add("BlockOCSCoords", ZFTRealList);
        Add("BlockAttributes", ZFTStringList);
        Add("Block", ZFTString);
        Add("AttributeTag", ZFTString);
    }
}
