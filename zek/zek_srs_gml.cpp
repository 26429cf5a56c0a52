/*
 * zek_srs_gml.cpp: the GML CRS dictionary dialect. Geographic and projected
 * CRSs written as trees of "gml:" elements identified by OGC URNs, and read
 * back in the same form (projected CRSs in Transverse Mercator only).
 */
#include "zek_spatialref_p.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

namespace
{

constexpr const char *URN_UOM_DEGREE = "urn:ogc:def:uom:EPSG::9102";
constexpr const char *URN_UOM_METRE = "urn:ogc:def:uom:EPSG::9001";
constexpr const char *URN_UOM_UNITY = "urn:ogc:def:uom:EPSG::9201";

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

std::string ZSRNumberText(double dfValue)
{
    char szBuf[64];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.16g", dfValue);
    return szBuf;
}

/* "urn:ogc:def:<type>:<authority>:<version>:" followed by the code, or
 * without it for a code of 0. */
std::string ZSRMakeURN(const char *pszType, const char *pszAuthority, int nCode)
{
    std::string osURN("urn:ogc:def:");
    osURN += pszType;
    osURN += ':';
    osURN += pszAuthority;
    osURN += "::";
    if (nCode != 0)
        osURN += std::to_string(nCode);
    return osURN;
}

/* Identifiers are unique within the process: documents that carry several
 * CRSs inline refer to them by these ids. */
std::mutex goGmlIdMutex;
int gnNextGmlId = 1;

void AppendGmlIdAttribute(QOXXMLNode *psParent)
{
    int nId;
    {
        std::lock_guard<std::mutex> oLock(goGmlIdMutex);
        nId = gnNextGmlId++;
    }
    std::string osId("zekcrs");
    osId += std::to_string(nId);
    QOXAddXMLAttributeAndValue(psParent, "gml:id", osId.c_str());
}

/* <element><gml:name codeSpace="urn:...::">code</gml:name></element> */
void AppendIdentifierElement(QOXXMLNode *psParent, const char *pszElement,
                             const char *pszAuthority, const char *pszType,
                             int nCode)
{
    QOXXMLNode *psElement = QOXCreateXMLNode(psParent, QXT_Element, pszElement);
    QOXXMLNode *psName =
        QOXCreateXMLElementAndValue(psElement, "gml:name", std::to_string(nCode).c_str());
    QOXAddXMLAttributeAndValue(psName, "codeSpace",
                               ZSRMakeURN(pszType, pszAuthority, 0).c_str());
}

/* The identifier of the WKT node's AUTHORITY, when it has a full one. */
void AppendNodeAuthority(QOXXMLNode *psParent, const char *pszElement,
                         const ZEK_SRSNode *poNode, const char *pszType)
{
    if (poNode == nullptr)
        return;
    const int iAuth = poNode->FindChild("AUTHORITY");
    if (iAuth < 0)
        return;
    const ZEK_SRSNode *poAuth = poNode->GetChild(iAuth);
    if (poAuth->GetChildCount() < 2)
        return;
    AppendIdentifierElement(psParent, pszElement, poAuth->GetChild(0)->GetValue(),
                            pszType, atoi(poAuth->GetChild(1)->GetValue()));
}

const char *ZSRNodeName(const ZEK_SRSNode *poNode)
{
    const ZEK_SRSNode *poName = poNode ? poNode->GetChild(0) : nullptr;
    return poName ? poName->GetValue() : "";
}

const char *ZSRNodeChildValue(const ZEK_SRSNode *poNode, int iChild)
{
    const ZEK_SRSNode *poChild = poNode ? poNode->GetChild(iChild) : nullptr;
    return poChild ? poChild->GetValue() : "";
}

void addAxis(QOXXMLNode *psParent, const char *pszAxis)
{
    QOXXMLNode *psUsesAxis = QOXXMLNodeCreateMayFail(QXT_Element, "gml:usesAxis",
                                                     strlen("gml:usesAxis"));
    QOXXMLNode *psAxis =
        psUsesAxis ? QOXXMLNodeCreateMayFail(QXT_Element, "gml:CoordinateSystemAxis",
                                             strlen("gml:CoordinateSystemAxis"))
                   : nullptr;
    if (psAxis == nullptr)
    {
        if (psUsesAxis)
            QOXDestroyXMLNode(psUsesAxis);
        QOXError(QE_Failure, QOXE_Generic, "addAxis failed.");
        return;
    }
    QOXAddXMLChild(psUsesAxis, psAxis);
    QOXAddXMLChild(psParent, psUsesAxis);

    struct AxisDef
    {
        const char *pszKey;
        const char *pszUom;
        const char *pszName;
        int nCode;
        const char *pszAbbrev;
        const char *pszDirection;
    };
    static const AxisDef asAxes[] = {
        {"Lat", URN_UOM_DEGREE, "Geodetic latitude", 9901, "Lat", "north"},
        {"Long", URN_UOM_DEGREE, "Geodetic longitude", 9902, "Lon", "east"},
        {"E", URN_UOM_METRE, "Easting", 9906, "E", "east"},
        {"N", URN_UOM_METRE, "Northing", 9907, "N", "north"},
    };

    AppendGmlIdAttribute(psAxis);
    for (const auto &sAxis : asAxes)
    {
        if (!EQUAL(pszAxis, sAxis.pszKey))
            continue;
        QOXAddXMLAttributeAndValue(psAxis, "gml:uom", sAxis.pszUom);
        QOXCreateXMLElementAndValue(psAxis, "gml:name", sAxis.pszName);
        AppendIdentifierElement(psAxis, "gml:axisID", "EPSG", "axis", sAxis.nCode);
        QOXCreateXMLElementAndValue(psAxis, "gml:axisAbbrev", sAxis.pszAbbrev);
        QOXCreateXMLElementAndValue(psAxis, "gml:axisDirection", sAxis.pszDirection);
        break;
    }
}

/* Null when the GEOGCS has no DATUM. */
QOXXMLNode *BuildGeographicCrsElement(const ZEKSpatialReference *poSRS,
                                      const ZEK_SRSNode *poGeogCS)
{
    if (poGeogCS == nullptr)
        return nullptr;
    const int iDatum = poGeogCS->FindChild("DATUM");
    if (iDatum < 0)
        return nullptr;
    const ZEK_SRSNode *poDatum = poGeogCS->GetChild(iDatum);

    QOXXMLNode *psGCS = QOXCreateXMLNode(nullptr, QXT_Element, "gml:GeographicCRS");
    AppendGmlIdAttribute(psGCS);
    QOXCreateXMLElementAndValue(psGCS, "gml:srsName", ZSRNodeName(poGeogCS));
    AppendNodeAuthority(psGCS, "gml:srsID", poGeogCS, "crs");

    QOXXMLNode *psCS = QOXCreateXMLNode(
        QOXCreateXMLNode(psGCS, QXT_Element, "gml:usesEllipsoidalCS"), QXT_Element,
        "gml:EllipsoidalCS");
    AppendGmlIdAttribute(psCS);
    QOXCreateXMLElementAndValue(psCS, "gml:csName", "ellipsoidal");
    AppendIdentifierElement(psCS, "gml:csID", "EPSG", "cs", 6402);
    addAxis(psCS, "Lat");
    addAxis(psCS, "Long");

    QOXXMLNode *psDatum = QOXCreateXMLNode(
        QOXCreateXMLNode(psGCS, QXT_Element, "gml:usesGeodeticDatum"), QXT_Element,
        "gml:GeodeticDatum");
    AppendGmlIdAttribute(psDatum);
    QOXCreateXMLElementAndValue(psDatum, "gml:datumName", ZSRNodeName(poDatum));
    AppendNodeAuthority(psDatum, "gml:datumID", poDatum, "datum");

    QOXXMLNode *psPM = QOXCreateXMLNode(
        QOXCreateXMLNode(psDatum, QXT_Element, "gml:usesPrimeMeridian"), QXT_Element,
        "gml:PrimeMeridian");
    AppendGmlIdAttribute(psPM);
    const char *pszPMName = nullptr;
    const double dfPMOffset = poSRS->GetPrimeMeridian(&pszPMName);
    QOXCreateXMLElementAndValue(psPM, "gml:meridianName",
                                pszPMName ? pszPMName : "Greenwich");
    const int iPrimem = poGeogCS->FindChild("PRIMEM");
    if (iPrimem >= 0)
        AppendNodeAuthority(psPM, "gml:meridianID", poGeogCS->GetChild(iPrimem),
                            "meridian");
    QOXXMLNode *psAngle = QOXCreateXMLElementAndValue(
        QOXCreateXMLNode(psPM, QXT_Element, "gml:greenwichLongitude"), "gml:angle",
        ZSRNumberText(dfPMOffset).c_str());
    QOXAddXMLAttributeAndValue(psAngle, "uom", URN_UOM_DEGREE);

    const int iSpheroid = poDatum->FindChild("SPHEROID");
    if (iSpheroid >= 0)
    {
        const ZEK_SRSNode *poSpheroid = poDatum->GetChild(iSpheroid);
        QOXXMLNode *psEllipsoid = QOXCreateXMLNode(
            QOXCreateXMLNode(psDatum, QXT_Element, "gml:usesEllipsoid"), QXT_Element,
            "gml:Ellipsoid");
        AppendGmlIdAttribute(psEllipsoid);
        QOXCreateXMLElementAndValue(psEllipsoid, "gml:ellipsoidName",
                                    ZSRNodeName(poSpheroid));
        AppendNodeAuthority(psEllipsoid, "gml:ellipsoidID", poSpheroid, "ellipsoid");
        QOXXMLNode *psAxis = QOXCreateXMLElementAndValue(
            psEllipsoid, "gml:semiMajorAxis", ZSRNodeChildValue(poSpheroid, 1));
        QOXAddXMLAttributeAndValue(psAxis, "uom", URN_UOM_METRE);
        QOXXMLNode *psInvFlat = QOXCreateXMLElementAndValue(
            QOXCreateXMLNode(psEllipsoid, QXT_Element, "gml:secondDefiningParameter"),
            "gml:inverseFlattening", ZSRNodeChildValue(poSpheroid, 2));
        QOXAddXMLAttributeAndValue(psInvFlat, "uom", URN_UOM_UNITY);
    }
    return psGCS;
}

enum class ZSRParamKind
{
    Angular,
    Linear,
    Unitless
};

void AppendParameterValueElement(QOXXMLNode *psConv, const ZEKSpatialReference *poSRS,
                                 ZSRParamKind eKind, const char *pszWKTName,
                                 double dfDefault, int nParameterCode)
{
    QOXXMLNode *psUsesValue = QOXCreateXMLNode(psConv, QXT_Element, "gml:usesValue");
    QOXXMLNode *psValue = QOXCreateXMLElementAndValue(
        psUsesValue, "gml:value",
        ZSRNumberText(poSRS->GetNormProjParm(pszWKTName, dfDefault)).c_str());
    QOXAddXMLAttributeAndValue(psValue, "uom", eKind == ZSRParamKind::Angular
                                                   ? URN_UOM_DEGREE
                                                   : URN_UOM_METRE);
    QOXXMLNode *psOfParam =
        QOXCreateXMLNode(psUsesValue, QXT_Element, "gml:valueOfParameter");
    QOXAddXMLAttributeAndValue(psOfParam, "xlink:href",
                               ZSRMakeURN("parameter", "EPSG", nParameterCode).c_str());
}

QOXXMLNode *BuildProjectedCrsElement(const ZEKSpatialReference *poSRS,
                                     const ZEK_SRSNode *poProjCS)
{
    QOXXMLNode *psPCS = QOXCreateXMLNode(nullptr, QXT_Element, "gml:ProjectedCRS");
    AppendGmlIdAttribute(psPCS);
    QOXCreateXMLElementAndValue(psPCS, "gml:srsName", ZSRNodeName(poProjCS));
    AppendNodeAuthority(psPCS, "gml:srsID", poProjCS, "crs");

    QOXXMLNode *psBase = QOXCreateXMLNode(psPCS, QXT_Element, "gml:baseCRS");
    const int iGeogCS = poProjCS ? poProjCS->FindChild("GEOGCS") : -1;
    QOXXMLNode *psGCS = BuildGeographicCrsElement(
        poSRS, iGeogCS >= 0 ? poProjCS->GetChild(iGeogCS) : nullptr);
    if (psGCS)
        QOXAddXMLChild(psBase, psGCS);

    QOXXMLNode *psConv = QOXCreateXMLNode(
        QOXCreateXMLNode(psPCS, QXT_Element, "gml:definedByConversion"), QXT_Element,
        "gml:Conversion");
    AppendGmlIdAttribute(psConv);

    const int iProjection = poProjCS ? poProjCS->FindChild("PROJECTION") : -1;
    const char *pszProjection =
        iProjection >= 0 ? ZSRNodeName(poProjCS->GetChild(iProjection)) : nullptr;
    QOXCreateXMLElementAndValue(psConv, "gml:coordinateOperationName",
                                pszProjection ? pszProjection : "");

    int nMethod = 0;
    if (pszProjection == nullptr)
        QOXError(QE_Failure, QOXE_Unsupported, "No projection method");
    else if (EQUAL(pszProjection, "Transverse_Mercator"))
        nMethod = 9807;
    else if (EQUAL(pszProjection, "Lambert_Conformal_Conic_1SP"))
        nMethod = 9801;
    else
        QOXError(QE_Warning, QOXE_Unsupported, "Unhandled projection method %s",
                 pszProjection);

    if (nMethod != 0)
    {
        QOXXMLNode *psMethod = QOXCreateXMLNode(psConv, QXT_Element, "gml:usesMethod");
        QOXAddXMLAttributeAndValue(psMethod, "xlink:href",
                                   ZSRMakeURN("method", "EPSG", nMethod).c_str());
        AppendParameterValueElement(psConv, poSRS, ZSRParamKind::Angular,
                                    "latitude_of_origin", 0.0, 8801);
        AppendParameterValueElement(psConv, poSRS, ZSRParamKind::Angular,
                                    "central_meridian", 0.0, 8802);
        AppendParameterValueElement(psConv, poSRS, ZSRParamKind::Unitless,
                                    "scale_factor", 1.0, 8805);
        AppendParameterValueElement(psConv, poSRS, ZSRParamKind::Linear,
                                    "false_easting", 0.0, 8806);
        AppendParameterValueElement(psConv, poSRS, ZSRParamKind::Linear,
                                    "false_northing", 0.0, 8807);
    }

    QOXXMLNode *psCS = QOXCreateXMLNode(
        QOXCreateXMLNode(psPCS, QXT_Element, "gml:usesCartesianCS"), QXT_Element,
        "gml:CartesianCS");
    AppendGmlIdAttribute(psCS);
    QOXCreateXMLElementAndValue(psCS, "gml:csName", "Cartesian");
    AppendIdentifierElement(psCS, "gml:csID", "EPSG", "cs", 4400);
    addAxis(psCS, "E");
    addAxis(psCS, "N");

    return psPCS;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

/* "urn:ogc:def:" then exactly four colon-separated fields. */
bool SplitDefinitionURN(const char *pszURN, std::string &osType,
                        std::string &osAuthority, std::string &osVersion,
                        std::string &osCode)
{
    osType.clear();
    osAuthority.clear();
    osVersion.clear();
    osCode.clear();
    if (pszURN == nullptr || !EQUALN(pszURN, "urn:ogc:def:", 12))
        return false;
    const QOXStringList aosFields(
        QSLTokenizeStringComplex(pszURN + 12, ":", FALSE, TRUE), TRUE);
    if (aosFields.size() != 4)
        return false;
    osType = aosFields[0];
    osAuthority = aosFields[1];
    osVersion = aosFields[2];
    osCode = aosFields[3];
    return true;
}

const char *ZSRGetHref(QOXXMLNode *psNode)
{
    const char *pszHref = QOXGetXMLValue(psNode, "xlink:href", nullptr);
    if (pszHref == nullptr)
        pszHref = QOXGetXMLValue(psNode, "href", nullptr);
    return pszHref;
}

int ReadEpsgCodeFromHref(QOXXMLNode *psNode, const char *pszExpectedType,
                         int nDefault)
{
    if (psNode == nullptr)
        return nDefault;
    std::string osType, osAuthority, osVersion, osCode;
    if (!SplitDefinitionURN(ZSRGetHref(psNode), osType, osAuthority, osVersion,
                            osCode) ||
        !EQUAL(osAuthority.c_str(), "EPSG") ||
        !EQUAL(osType.c_str(), pszExpectedType))
        return nDefault;
    if (!osCode.empty())
        return atoi(osCode.c_str());
    const char *pszText = QOXGetXMLValue(psNode, "", nullptr);
    return pszText ? atoi(pszText) : nDefault;
}

/* The first text child of the node at the path, read as a number. */
double ZSRGetNumber(QOXXMLNode *psNode, const char *pszPath, double dfDefault)
{
    QOXXMLNode *psTarget = psNode && pszPath[0] != '\0'
                               ? QOXGetXMLNode(psNode, pszPath)
                               : psNode;
    if (psTarget == nullptr)
        return dfDefault;
    for (QOXXMLNode *psChild = psTarget->psFirstChild; psChild;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Text)
            return QOXAtof(psChild->pszValue);
    }
    return dfDefault;
}

double FindConversionParameterValue(QOXXMLNode *psConv, int nParameterCode,
                                    double dfDefault)
{
    for (QOXXMLNode *psChild = psConv->psFirstChild; psChild;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element ||
            !(EQUAL(psChild->pszValue, "usesParameterValue") ||
              EQUAL(psChild->pszValue, "usesValue")))
            continue;
        if (ReadEpsgCodeFromHref(QOXGetXMLNode(psChild, "valueOfParameter"),
                                 "parameter", 0) == nParameterCode)
            return ZSRGetNumber(psChild, "value", dfDefault);
    }
    return dfDefault;
}

/* Authority and code of an identifier element; false when it has none. */
bool ZSRParseIdentifier(QOXXMLNode *psParent, const char *pszPath,
                        std::string &osAuthority, int &nCode)
{
    QOXXMLNode *psID = QOXGetXMLNode(psParent, pszPath);
    QOXXMLNode *psName = psID ? QOXGetXMLNode(psID, "name") : nullptr;
    QOXXMLNode *psCodeSpace = psName ? QOXGetXMLNode(psName, "codeSpace") : nullptr;
    if (psCodeSpace == nullptr)
        return false;
    const char *pszCodeSpace = QOXGetXMLValue(psCodeSpace, "", "");
    if (!EQUALN(pszCodeSpace, "urn:ogc:def:", 12))
        return false;

    // Type, authority and version end at the next three colons.
    const char *pszCursor = pszCodeSpace + 12;
    const char *apszFieldEnd[3];
    for (int i = 0; i < 3; ++i)
    {
        apszFieldEnd[i] = strchr(pszCursor, ':');
        if (apszFieldEnd[i] == nullptr)
            return false;
        pszCursor = apszFieldEnd[i] + 1;
    }
    const char *pszAuthority = strchr(pszCodeSpace + 12, ':') + 1;
    osAuthority.assign(pszAuthority, apszFieldEnd[1] - pszAuthority);
    const char *pszCode = pszCursor;
    if (pszCode[0] == '\0')
        pszCode = QOXGetXMLValue(psName, "", "");
    nCode = atoi(pszCode);
    return nCode != 0;
}

void ReadAuthorityFromIdentifier(QOXXMLNode *psParent, const char *pszPath,
                                 ZEKSpatialReference *poSRS, const char *pszTarget)
{
    std::string osAuthority;
    int nCode = 0;
    if (psParent && ZSRParseIdentifier(psParent, pszPath, osAuthority, nCode))
        poSRS->SetAuthority(pszTarget, osAuthority.c_str(), nCode);
}

/* The EPSG code of the identifier, or 0. */
int ZSREpsgCodeOfIdentifier(QOXXMLNode *psParent, const char *pszPath)
{
    std::string osAuthority;
    int nCode = 0;
    if (ZSRParseIdentifier(psParent, pszPath, osAuthority, nCode) &&
        EQUAL(osAuthority.c_str(), "EPSG"))
        return nCode;
    return 0;
}

ZEKErrorCode ReadGeographicCrsElement(ZEKSpatialReference *poSRS,
                                      QOXXMLNode *psGCS)
{
    const char *pszGeogName = QOXGetXMLValue(psGCS, "srsName", "Unnamed GeogCS");
    QOXXMLNode *psDatum = QOXGetXMLNode(psGCS, "usesGeodeticDatum.GeodeticDatum");

    // A bare reference by code.
    if (psDatum == nullptr)
    {
        const int nCode = ZSREpsgCodeOfIdentifier(psGCS, "srsID");
        if (nCode != 0)
            return poSRS->importFromEPSG(nCode);
    }

    const char *pszDatumName = QOXGetXMLValue(psDatum, "datumName", "Unnamed Datum");
    QOXXMLNode *psEllipsoid =
        psDatum ? QOXGetXMLNode(psDatum, "usesEllipsoid.Ellipsoid") : nullptr;
    const char *pszEllipsoidName =
        QOXGetXMLValue(psEllipsoid, "ellipsoidName", "Unnamed Ellipsoid");
    const double dfSemiMajor =
        psEllipsoid ? ZSRGetNumber(psEllipsoid, "semiMajorAxis", 6378137.0)
                    : 6378137.0;
    const double dfInvFlattening =
        psEllipsoid
            ? ZSRGetNumber(psEllipsoid, "secondDefiningParameter.inverseFlattening", 0.0)
            : 0.0;
    if (dfInvFlattening == 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Ellipsoid inverseFlattening corrupt or missing.");
        return ZEKERR_CORRUPT_DATA;
    }

    QOXXMLNode *psPM =
        psDatum ? QOXGetXMLNode(psDatum, "usesPrimeMeridian.PrimeMeridian") : nullptr;
    const char *pszPMName = "Greenwich";
    double dfPMOffset = 0.0;
    if (psPM != nullptr)
    {
        pszPMName = QOXGetXMLValue(psPM, "meridianName", "Unnamed Prime Meridian");
        dfPMOffset = ZSRGetNumber(psPM, "greenwichLongitude.angle", 0.0);
    }

    poSRS->SetGeogCS(pszGeogName, pszDatumName, pszEllipsoidName, dfSemiMajor,
                     dfInvFlattening, pszPMName, dfPMOffset);

    ReadAuthorityFromIdentifier(psGCS, "srsID", poSRS, "GEOGCS");
    ReadAuthorityFromIdentifier(psDatum, "datumID", poSRS, "GEOGCS|DATUM");
    ReadAuthorityFromIdentifier(psEllipsoid, "ellipsoidID", poSRS,
                                "GEOGCS|DATUM|SPHEROID");
    ReadAuthorityFromIdentifier(psDatum, "usesPrimeMeridian.PrimeMeridian.meridianID",
                                poSRS, "GEOGCS|PRIMEM");
    return ZEKERR_NONE;
}

ZEKErrorCode ReadProjectedCrsElement(ZEKSpatialReference *poSRS, QOXXMLNode *psPCS)
{
    poSRS->SetProjCS(QOXGetXMLValue(psPCS, "srsName", "Unnamed"));
    ReadAuthorityFromIdentifier(psPCS, "srsID", poSRS, "PROJCS");

    // A bare reference by code.
    const int nCode = ZSREpsgCodeOfIdentifier(psPCS, "srsID");
    if (nCode != 0 && (QOXGetXMLNode(psPCS, "definedByConversion.Conversion") == nullptr ||
                       QOXGetXMLNode(psPCS, "baseCRS.GeographicCRS") == nullptr))
        return poSRS->importFromEPSG(nCode);

    QOXXMLNode *psGCS = QOXGetXMLNode(psPCS, "baseCRS.GeographicCRS");
    if (psGCS != nullptr)
    {
        const ZEKErrorCode eErr = ReadGeographicCrsElement(poSRS, psGCS);
        if (eErr != ZEKERR_NONE)
            return eErr;
    }

    QOXXMLNode *psConv = QOXGetXMLNode(psPCS, "definedByConversion.Conversion");
    if (psConv == nullptr || psConv->eNodeType != QXT_Element)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to find a conversion node under the definedByConversion "
                 "node of the ProjectedCRS.");
        return ZEKERR_CORRUPT_DATA;
    }

    const int nMethod =
        ReadEpsgCodeFromHref(QOXGetXMLNode(psConv, "usesMethod"), "method", 0);
    if (nMethod != 9807)
    {
        QOXError(QE_Failure, QOXE_Generic, "Conversion method %d not recognised.",
                 nMethod);
        return ZEKERR_CORRUPT_DATA;
    }

    poSRS->SetTM(FindConversionParameterValue(psConv, 8801, 0.0),
                 FindConversionParameterValue(psConv, 8802, 0.0),
                 FindConversionParameterValue(psConv, 8805, 1.0),
                 FindConversionParameterValue(psConv, 8806, 0.0),
                 FindConversionParameterValue(psConv, 8807, 0.0));

    // The builder may have dropped the code.
    ReadAuthorityFromIdentifier(psPCS, "srsID", poSRS, "PROJCS");
    return ZEKERR_NONE;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      exportToXML / importFromXML                                         */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToXML(char **ppszRawXML,
                                              const char * /* pszDialect */) const
{
    QOXXMLNode *psXMLTree = nullptr;
    if (IsGeographic())
        psXMLTree = BuildGeographicCrsElement(this, GetAttrNode("GEOGCS"));
    else if (IsProjected())
        psXMLTree = BuildProjectedCrsElement(this, GetAttrNode("PROJCS"));
    else
        return ZEKERR_UNSUPPORTED_SRS;

    *ppszRawXML = QOXSerializeXMLTree(psXMLTree);
    if (psXMLTree)
        QOXDestroyXMLNode(psXMLTree);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::importFromXML(const char *pszXML)
{
    Clear();

    QOXXMLTreeCloser oTree(QOXParseXMLString(pszXML));
    if (!oTree)
        return ZEKERR_CORRUPT_DATA;
    QOXStripXMLNamespace(oTree.get(), "gml", TRUE);

    for (QOXXMLNode *psNode = oTree.get(); psNode; psNode = psNode->psNextSibling)
    {
        if (EQUAL(psNode->pszValue, "GeographicCRS"))
            return ReadGeographicCrsElement(this, psNode);
        if (EQUAL(psNode->pszValue, "ProjectedCRS"))
            return ReadProjectedCrsElement(this, psNode);
    }
    return ZEKERR_UNSUPPORTED_SRS;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRExportToXML(ZEKSpatialReferenceH hSRS, char **ppszRawXML)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToXML", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToXML(ppszRawXML, nullptr);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToXML: %s", e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRImportFromXML(ZEKSpatialReferenceH hSRS, const char *pszXML)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromXML", ZEKERR_FAILURE);
    VALIDATE_POINTER1(pszXML, "ZSRImportFromXML", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromXML(pszXML);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromXML: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
