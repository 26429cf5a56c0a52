/*
 * zekgeorssdriver.cpp: registration of the "GeoRSS" driver. It writes
 * GeoRSS feeds and recognises them, but reads none.
 */
#include "zek_georss.h"

#include "qox_conv.h"
#include "voxa_frmts.h"

#include "qox_error.h"
#include "qox_vuq.h"

namespace
{

bool HeaderHas(const VOXAOpenInfo *poOpenInfo, const char *pszText)
{
    return strstr(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  pszText) != nullptr;
}

VOXADataset *ZEKGeoRSSDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->eAccess == VA_Update || poOpenInfo->fpL == nullptr ||
        poOpenInfo->pabyHeader == nullptr ||
        (!HeaderHas(poOpenInfo, "<rss") && !HeaderHas(poOpenInfo, "<feed") &&
         !HeaderHas(poOpenInfo, "<atom:feed")))
        return nullptr;

    char achHeader[256] = {};
    VUQFSeekL(poOpenInfo->fpL, 0, SEEK_SET);
    VUQFReadL(achHeader, 1, sizeof(achHeader) - 1, poOpenInfo->fpL);
    if (strstr(achHeader, "<?xml") != nullptr &&
        (strstr(achHeader, "<rss") != nullptr ||
         strstr(achHeader, "<atom:feed") != nullptr ||
         strstr(achHeader, "<feed") != nullptr))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ZEK/GeoRSS driver has not been built with read support. "
                 "Expat library required");
    return nullptr;
}

VOXADataset *ZEKGeoRSSDriverCreate(const char *pszName, int /* nBands */,
                                   int /* nXSize */, int /* nYSize */,
                                   VOXADataType /* eDT */,
                                   QSLConstList papszOptions)
{
    auto *poDS = new ZEKGeoRSSDataSource();
    if (!poDS->Create(pszName, papszOptions))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

QOXErr ZEKGeoRSSDriverDelete(const char *pszName)
{
    return VUQUnlink(pszName) == 0 ? QE_None : QE_Failure;
}

}  // namespace

void RegisterZEKGeoRSS()
{
    if (!VOXACheckVersion(3, 5, "ZEK/GeoRSS driver"))
        return;
    if (VOXAGetDriverByName("GeoRSS") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GeoRSS");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GeoRSS");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/georss.html");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "  <Option name='FORMAT' type='string-select' description='whether "
        "the document must be in RSS 2.0 or Atom 1.0 format' default='RSS'>"
        "    <Value>RSS</Value>"
        "    <Value>ATOM</Value>"
        "  </Option>"
        "  <Option name='GEOM_DIALECT' type='string-select' "
        "description='encoding of location information' default='SIMPLE'>"
        "    <Value>SIMPLE</Value>"
        "    <Value>GML</Value>"
        "    <Value>W3C_GEO</Value>"
        "  </Option>"
        "  <Option name='USE_EXTENSIONS' type='boolean' description='Whether "
        "extension fields (that is to say fields not in the base schema of "
        "RSS or Atom documents) will be written' default='NO'/>"
        "  <Option name='WRITE_HEADER_AND_FOOTER' type='boolean' "
        "description='Whether header and footer are written' default='YES'/>"
        "  <Option name='HEADER' type='string' description='XML content that "
        "will be put between the &lt;channel&gt; element and the first "
        "&lt;item&gt; element for a RSS document, or between the xml tag and "
        "the first &lt;entry&gt; element for an Atom document. If it is "
        "specified, it will overload the following options'/>"
        "  <Option name='TITLE' type='string' description='value put inside "
        "the &lt;title&gt; element in the header' default='title'/>"
        "  <Option name='DESCRIPTION' type='string' description='(RSS only) "
        "value put inside the &lt;description&gt; element in the header' "
        "default='channel_description'/>"
        "  <Option name='LINK' type='string' description='(RSS only) value "
        "put inside the &lt;link&gt; element in the header' "
        "default='channel_link'/>"
        "  <Option name='UPDATED' type='string' description='(Atom only) "
        "value put inside the &lt;updated&gt; element in the header. Should "
        "be formatted as a XML datetime' default='2009-01-01T00:00:00Z'/>"
        "  <Option name='AUTHOR_NAME' type='string' description='(Atom only) "
        "value put inside the &lt;author&gt;&lt;name&gt; element in the "
        "header' default='author'/>"
        "  <Option name='ID' type='string' description='(Atom only) value "
        "put inside the &lt;id&gt; element in the header' default='id'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                              "<LayerCreationOptionList/>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = ZEKGeoRSSDriverOpen;
    poDriver->CreateFunc = ZEKGeoRSSDriverCreate;
    poDriver->DeleteFunc = ZEKGeoRSSDriverDelete;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
