/*
 * hfadictionary.cpp: the data dictionary of an HFA file: the parsed record
 * types, the dictionary of every new file and the definitions added when a
 * file's own dictionary lacks a type that is looked up.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <cstdarg>
#include <cstring>

/* The types this library writes, in the order a new file carries them. */
const char *const apszHFANewFileDictionary[] = {
    "{1:lversion,1:LfreeList,1:LrootEntryPtr,1:sentryHeaderLength,1:LdictionaryPtr,}Ehfa_File",
    "{1:Lnext,1:Lprev,1:Lparent,1:Lchild,1:Ldata,1:ldataSize,64:cname,32:ctype,1:tmodTime,}Ehfa_Entry",
    "{16:clabel,1:LheaderPtr,}Ehfa_HeaderTag",
    "{1:LfreeList,1:lfreeSize,}Ehfa_FreeListNode",
    "{1:lsize,1:Lptr,}Ehfa_Data",
    "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer",
    "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer_SubSample",
    "{1:e2:raster,vector,type,1:LdictionaryPtr,}Ehfa_Layer",
    "{1:LspaceUsedForRasterData,}ImgFormatInfo831",
    "{1:sfileCode,1:Loffset,1:lsize,1:e2:false,true,logvalid,1:e2:no compression,ESRI GRID compression,compressionType,}Edms_VirtualBlockInfo",
    "{1:lmin,1:lmax,}Edms_FreeIDList",
    "{1:lnumvirtualblocks,1:lnumobjectsperblock,1:lnextobjectnum,1:e2:no compression,RLC compression,compressionType,0:poEdms_VirtualBlockInfo,blockinfo,0:poEdms_FreeIDList,freelist,1:tmodTime,}Edms_State",
    "{0:pcstring,}Emif_String",
    "{1:oEmif_String,fileName,2:LlayerStackValidFlagsOffset,2:LlayerStackDataOffset,1:LlayerStackCount,1:LlayerStackIndex,}ImgExternalRaster",
    "{1:oEmif_String,algorithm,0:poEmif_String,nameList,}Eimg_RRDNamesList",
    "{1:oEmif_String,projection,1:oEmif_String,units,}Eimg_MapInformation",
    "{1:oEmif_String,dependent,}Eimg_DependentFile",
    "{1:oEmif_String,ImageLayerName,}Eimg_DependentLayerName",
    "{1:lnumrows,1:lnumcolumns,1:e13:EGDA_TYPE_U1,EGDA_TYPE_U2,EGDA_TYPE_U4,EGDA_TYPE_U8,EGDA_TYPE_S8,EGDA_TYPE_U16,EGDA_TYPE_S16,EGDA_TYPE_U32,EGDA_TYPE_S32,EGDA_TYPE_F32,EGDA_TYPE_F64,EGDA_TYPE_C64,EGDA_TYPE_C128,datatype,1:e4:EGDA_SCALAR_OBJECT,EGDA_TABLE_OBJECT,EGDA_MATRIX_OBJECT,EGDA_RASTER_OBJECT,objecttype,}Egda_BaseData",
    "{1:*bvalueBD,}Eimg_NonInitializedValue",
    "{1:dx,1:dy,}Eprj_Coordinate",
    "{1:dwidth,1:dheight,}Eprj_Size",
    "{0:pcproName,1:*oEprj_Coordinate,upperLeftCenter,1:*oEprj_Coordinate,lowerRightCenter,1:*oEprj_Size,pixelSize,0:pcunits,}Eprj_MapInfo",
    "{0:pcdatumname,1:e3:EPRJ_DATUM_PARAMETRIC,EPRJ_DATUM_GRID,EPRJ_DATUM_REGRESSION,type,0:pdparams,0:pcgridname,}Eprj_Datum",
    "{0:pcsphereName,1:da,1:db,1:deSquared,1:dradius,}Eprj_Spheroid",
    "{1:e2:EPRJ_INTERNAL,EPRJ_EXTERNAL,proType,1:lproNumber,0:pcproExeName,0:pcproName,1:lproZone,0:pdproParams,1:*oEprj_Spheroid,proSpheroid,}Eprj_ProParameters",
    "{1:dminimum,1:dmaximum,1:dmean,1:dmedian,1:dmode,1:dstddev,}Esta_Statistics",
    "{1:lnumBins,1:e4:direct,linear,logarithmic,explicit,binFunctionType,1:dminLimit,1:dmaxLimit,1:*bbinLimits,}Edsc_BinFunction",
    "{0:poEmif_String,LayerNames,1:*bExcludedValues,1:oEmif_String,AOIname,1:lSkipFactorX,1:lSkipFactorY,1:*oEdsc_BinFunction,BinFunction,}Eimg_StatisticsParameters830",
    "{1:lnumrows,}Edsc_Table",
    "{1:lnumRows,1:LcolumnDataPtr,1:e4:integer,real,complex,string,dataType,1:lmaxNumChars,}Edsc_Column",
    "{1:lposition,0:pcname,1:e2:EMSC_FALSE,EMSC_TRUE,editable,1:e3:LEFT,CENTER,RIGHT,alignment,0:pcformat,1:e3:DEFAULT,APPLY,AUTO-APPLY,formulamode,0:pcformula,1:dcolumnwidth,0:pcunits,1:e5:NO_COLOR,RED,GREEN,BLUE,COLOR,colorflag,0:pcgreenname,0:pcbluename,}Eded_ColumnAttributes_1",
    "{1:lversion,1:lnumobjects,1:e2:EAOI_UNION,EAOI_INTERSECTION,operation,}Eaoi_AreaOfInterest",
    "{1:x{0:pcstring,}Emif_String,type,1:x{0:pcstring,}Emif_String,MIFDictionary,0:pCMIFObject,}Emif_MIFObject",
    "{1:x{1:x{0:pcstring,}Emif_String,type,1:x{0:pcstring,}Emif_String,MIFDictionary,0:pCMIFObject,}Emif_MIFObject,projection,1:x{0:pcstring,}Emif_String,title,}Eprj_MapProjection842",
    "{0:poEmif_String,titleList,}Exfr_GenericXFormHeader",
    "{1:lorder,1:lnumdimtransform,1:lnumdimpolynomial,1:ltermcount,0:plexponentlist,1:*bpolycoefmtx,1:*bpolycoefvector,}Efga_Polynomial",
    nullptr};

namespace
{

/* Types that older files may lack but that the readers of georeferencing,
 * statistics and tables look up; their text is the one above. */
const char *const apszHFAFallbackNames[] = {
    "Edsc_Table",         "Edsc_Column",
    "Eprj_Size",          "Eprj_Coordinate",
    "Eprj_MapInfo",       "Eimg_StatisticsParameters830",
    "Esta_Statistics",    "Edsc_BinFunction",
    "Eimg_NonInitializedValue", "Eprj_MapProjection842",
    "Emif_MIFObject",     "Eprj_ProParameters",
    "Eprj_Datum",         "Eprj_Spheroid",
    nullptr};

/* The definition text of the built-in type pszName, or null. */
const char *HFAFindBuiltinDefinition(const char *pszName)
{
    const size_t nLen = strlen(pszName);
    for (int i = 0; apszHFANewFileDictionary[i] != nullptr; ++i)
    {
        const char *pszDef = apszHFANewFileDictionary[i];
        const char *pszClose = strrchr(pszDef, '}');
        if (pszClose != nullptr && strlen(pszClose + 1) == nLen &&
            strcmp(pszClose + 1, pszName) == 0)
            return pszDef;
    }
    return nullptr;
}

}  // namespace

std::string HFAGetNewFileDictionary()
{
    std::string osDict;
    for (int i = 0; apszHFANewFileDictionary[i] != nullptr; ++i)
    {
        osDict += apszHFANewFileDictionary[i];
        osDict += ',';
    }
    osDict += '.';
    return osDict;
}

HFADictionary::HFADictionary(const char *pszString)
    : osText(pszString ? pszString : "")
{
    const char *pszNext = osText.c_str();
    while (pszNext != nullptr && *pszNext != '.' && *pszNext != '\0')
    {
        HFAType *poNewType = new HFAType();
        pszNext = poNewType->Initialize(pszNext);
        if (pszNext == nullptr)
        {
            delete poNewType;
            break;
        }
        AddType(poNewType);
    }

    /* Completion failures leave the type with an unknown size; its readers
     * then fail on their own. */
    for (size_t i = 0; i < apoTypes.size(); ++i)
        apoTypes[i]->CompleteDefn(this);
}

HFADictionary::~HFADictionary()
{
    for (HFAType *poType : apoTypes)
        delete poType;
}

void HFADictionary::AddType(HFAType *poType)
{
    if (apoTypes.size() == apoTypes.capacity())
        apoTypes.reserve(apoTypes.capacity() * 2 + 10);
    apoTypes.push_back(poType);
}

HFAType *HFADictionary::FindType(const char *pszName)
{
    for (HFAType *poType : apoTypes)
    {
        if (poType->pszTypeName != nullptr &&
            strcmp(pszName, poType->pszTypeName) == 0)
            return poType;
    }

    for (int i = 0; apszHFAFallbackNames[i] != nullptr; ++i)
    {
        if (strcmp(pszName, apszHFAFallbackNames[i]) != 0)
            continue;
        const char *pszDef = HFAFindBuiltinDefinition(pszName);
        if (pszDef == nullptr)
            return nullptr;
        const std::string osDef = std::string(pszDef) + ",";
        HFAType *poNewType = new HFAType();
        if (poNewType->Initialize(osDef.c_str()) == nullptr)
        {
            delete poNewType;
            return nullptr;
        }
        /* The type joins the dictionary before completion, so that a
         * definition naming itself finds itself and is caught as
         * recursion rather than rebuilt for ever. */
        AddType(poNewType);
        if (!poNewType->CompleteDefn(this))
        {
            apoTypes.pop_back();
            delete poNewType;
            return nullptr;
        }
        if (!osText.empty())
            osText.resize(osText.size() - 1);
        osText += pszDef;
        osText += ",.";
        bTextDirty = true;
        return poNewType;
    }
    return nullptr;
}

int HFADictionary::ItemTypeSize(char chType)
{
    switch (chType)
    {
        case '1':
        case '2':
        case '4':
        case 'c':
        case 'C':
            return 1;
        case 'e':
        case 's':
        case 'S':
            return 2;
        case 't':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'd':
        case 'm':
            return 8;
        case 'M':
            return 16;
        case 'b':
            return -1;
        default:
            return 0;
    }
}

void HFADictionary::Dump(FILE *fp)
{
    HFADumpPrintf(fp, "\nHFADictionary:\n");
    for (HFAType *poType : apoTypes)
        poType->Dump(fp);
}

void HFADumpPrintf(FILE *fp, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char szBuf[4096];
    QOXvsnprintf(szBuf, sizeof(szBuf), pszFormat, args);
    va_end(args);
    fputs(szBuf, fp);
}
