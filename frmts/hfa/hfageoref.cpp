/*
 * hfageoref.cpp: the georeferencing records of an HFA file: map info,
 * projection parameters, datum, PE string, the geotransform with its
 * map-to-pixel polynomial, and the elevation unit.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace
{

const char *const pszPEMarker = "PE_COORDSYS,.";

template <class T, class F> T HFAGeorefGuard(T neutral, F &&body)
{
    try
    {
        return body();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    return neutral;
}

HFAEntry *HFAFirstLayer(hfainfo *psInfo)
{
    if (psInfo->nBandCount < 1 || psInfo->papoBands == nullptr)
        return nullptr;
    return psInfo->papoBands[0]->poNode;
}

/* A copy of a string field; an absent field gives an empty text. */
char *HFADupString(HFAEntry *poEntry, const char *pszField)
{
    return QOXStrdup(poEntry->GetStringField(pszField));
}

int HFAStrLen(const char *psz)
{
    return psz != nullptr ? static_cast<int>(strlen(psz)) : 0;
}

}  // namespace

void HFAFreeMapInfo(Eprj_MapInfo *psMapInfo)
{
    if (psMapInfo == nullptr)
        return;
    VUQFree(psMapInfo->proName);
    VUQFree(psMapInfo->units);
    VUQFree(psMapInfo);
}

void HFAFreeDatum(Eprj_Datum *psDatum)
{
    if (psDatum == nullptr)
        return;
    VUQFree(psDatum->datumname);
    VUQFree(psDatum->gridname);
    VUQFree(psDatum);
}

void HFAFreeProParameters(Eprj_ProParameters *psPro)
{
    if (psPro == nullptr)
        return;
    VUQFree(psPro->proExeName);
    VUQFree(psPro->proName);
    VUQFree(psPro->proSpheroid.sphereName);
    VUQFree(psPro);
}

/************************************************************************/
/*                               Map info                               */
/************************************************************************/

const Eprj_MapInfo *HFAGetMapInfo(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAGetMapInfo", nullptr);
    return HFAGeorefGuard<const Eprj_MapInfo *>(
        nullptr, [&]() -> const Eprj_MapInfo * {
            HFAEntry *poLayer = HFAFirstLayer(hHFA);
            if (poLayer == nullptr)
                return nullptr;
            if (hHFA->psMapInfoCache != nullptr)
                return hHFA->psMapInfoCache;

            HFAEntry *poMIEntry = poLayer->GetNamedChild("Map_Info");
            if (poMIEntry == nullptr)
            {
                for (HFAEntry *poChild = poLayer->GetChild();
                     poChild != nullptr && poMIEntry == nullptr;
                     poChild = poChild->GetNext())
                {
                    if (EQUAL(poChild->GetType(), "Eprj_MapInfo"))
                        poMIEntry = poChild;
                }
            }
            if (poMIEntry == nullptr)
                return nullptr;

            auto *psMapInfo = static_cast<Eprj_MapInfo *>(
                QOXCalloc(sizeof(Eprj_MapInfo), 1));
            psMapInfo->proName = HFADupString(poMIEntry, "proName");
            psMapInfo->upperLeftCenter.x =
                poMIEntry->GetDoubleField("upperLeftCenter.x");
            psMapInfo->upperLeftCenter.y =
                poMIEntry->GetDoubleField("upperLeftCenter.y");
            psMapInfo->lowerRightCenter.x =
                poMIEntry->GetDoubleField("lowerRightCenter.x");
            psMapInfo->lowerRightCenter.y =
                poMIEntry->GetDoubleField("lowerRightCenter.y");

            QOXErr eErr = QE_None;
            psMapInfo->pixelSize.width =
                poMIEntry->GetDoubleField("pixelSize.width", &eErr);
            QOXErr eErr2 = QE_None;
            psMapInfo->pixelSize.height =
                poMIEntry->GetDoubleField("pixelSize.height", &eErr2);
            if (eErr != QE_None || eErr2 != QE_None)
            {
                psMapInfo->pixelSize.width =
                    poMIEntry->GetDoubleField("pixelSize.x");
                psMapInfo->pixelSize.height =
                    poMIEntry->GetDoubleField("pixelSize.y");
            }
            psMapInfo->units = HFADupString(poMIEntry, "units");
            hHFA->psMapInfoCache = psMapInfo;
            return psMapInfo;
        });
}

QOXErr HFASetMapInfo(HFAHandle hHFA, const Eprj_MapInfo *poMapInfo)
{
    VALIDATE_POINTER1(hHFA, "HFASetMapInfo", QE_Failure);
    VALIDATE_POINTER1(poMapInfo, "HFASetMapInfo", QE_Failure);
    return HFAGeorefGuard<QOXErr>(QE_Failure, [&]() {
        for (int iBand = 0; iBand < hHFA->nBandCount; ++iBand)
        {
            HFAEntry *poLayer = hHFA->papoBands[iBand]->poNode;
            HFAEntry *poMIEntry = poLayer->GetNamedChild("Map_Info");
            if (poMIEntry == nullptr)
                poMIEntry = HFAEntry::CreateNode(hHFA, "Map_Info",
                                                 "Eprj_MapInfo", poLayer);
            poMIEntry->MarkDirty();
            const int nSize = 90 + HFAStrLen(poMapInfo->proName) +
                              HFAStrLen(poMapInfo->units);
            uint8_t *pabyData = poMIEntry->EnsureDataSize(nSize);
            if (pabyData == nullptr)
                return QE_Failure;
            memset(pabyData, 0, nSize);
            poMIEntry->AssignFilePositions();

            poMIEntry->SetStringField("proName", poMapInfo->proName);
            poMIEntry->SetDoubleField("upperLeftCenter.x",
                                      poMapInfo->upperLeftCenter.x);
            poMIEntry->SetDoubleField("upperLeftCenter.y",
                                      poMapInfo->upperLeftCenter.y);
            poMIEntry->SetDoubleField("lowerRightCenter.x",
                                      poMapInfo->lowerRightCenter.x);
            poMIEntry->SetDoubleField("lowerRightCenter.y",
                                      poMapInfo->lowerRightCenter.y);
            poMIEntry->SetDoubleField("pixelSize.width",
                                      poMapInfo->pixelSize.width);
            poMIEntry->SetDoubleField("pixelSize.height",
                                      poMapInfo->pixelSize.height);
            poMIEntry->SetStringField("units", poMapInfo->units);
        }
        return QE_None;
    });
}

/************************************************************************/
/*                                 Datum                                */
/************************************************************************/

const Eprj_Datum *HFAGetDatum(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAGetDatum", nullptr);
    return HFAGeorefGuard<const Eprj_Datum *>(
        nullptr, [&]() -> const Eprj_Datum * {
            HFAEntry *poLayer = HFAFirstLayer(hHFA);
            if (poLayer == nullptr)
                return nullptr;
            if (hHFA->psDatumCache != nullptr)
                return hHFA->psDatumCache;
            HFAEntry *poDatumEntry =
                poLayer->GetNamedChild("Projection.Datum");
            if (poDatumEntry == nullptr)
                return nullptr;

            auto *psDatum =
                static_cast<Eprj_Datum *>(QOXCalloc(sizeof(Eprj_Datum), 1));
            psDatum->datumname = HFADupString(poDatumEntry, "datumname");
            const int nType = poDatumEntry->GetIntField("type");
            if (nType < 0 || nType > EPRJ_DATUM_NONE)
            {
                QOXDebug("HFA", "Invalid value for datum type: %d", nType);
                psDatum->type = EPRJ_DATUM_NONE;
            }
            else
            {
                psDatum->type = static_cast<Eprj_DatumType>(nType);
            }
            for (int i = 0; i < 7; ++i)
            {
                char szFieldName[32];
                QOXsnprintf(szFieldName, sizeof(szFieldName), "params[%d]",
                            i);
                psDatum->params[i] =
                    poDatumEntry->GetDoubleField(szFieldName);
            }
            psDatum->gridname = HFADupString(poDatumEntry, "gridname");
            hHFA->psDatumCache = psDatum;
            return psDatum;
        });
}

QOXErr HFASetDatum(HFAHandle hHFA, const Eprj_Datum *poDatum)
{
    VALIDATE_POINTER1(hHFA, "HFASetDatum", QE_Failure);
    VALIDATE_POINTER1(poDatum, "HFASetDatum", QE_Failure);
    return HFAGeorefGuard<QOXErr>(QE_Failure, [&]() {
        for (int iBand = 0; iBand < hHFA->nBandCount; ++iBand)
        {
            HFAEntry *poProParams =
                hHFA->papoBands[iBand]->poNode->GetNamedChild("Projection");
            if (poProParams == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Can't add Eprj_Datum with no Eprj_ProjParameters.");
                return QE_Failure;
            }
            HFAEntry *poDatumEntry = poProParams->GetNamedChild("Datum");
            if (poDatumEntry == nullptr)
                poDatumEntry = HFAEntry::CreateNode(hHFA, "Datum",
                                                    "Eprj_Datum", poProParams);
            poDatumEntry->MarkDirty();

            int nSize = 83 + HFAStrLen(poDatum->datumname);
            if (poDatum->gridname != nullptr)
                nSize += HFAStrLen(poDatum->gridname) + 1;
            uint8_t *pabyData = poDatumEntry->EnsureDataSize(nSize);
            if (pabyData == nullptr)
                return QE_Failure;
            poDatumEntry->AssignFilePositions();
            memset(pabyData, 0, poDatumEntry->GetDataSize());

            poDatumEntry->SetStringField("datumname", poDatum->datumname);
            poDatumEntry->SetIntField("type", poDatum->type);
            for (int i = 0; i < 7; ++i)
            {
                char szFieldName[32];
                QOXsnprintf(szFieldName, sizeof(szFieldName), "params[%d]",
                            i);
                poDatumEntry->SetDoubleField(szFieldName, poDatum->params[i]);
            }
            poDatumEntry->SetStringField("gridname", poDatum->gridname);
        }
        return QE_None;
    });
}

/************************************************************************/
/*                         Projection parameters                        */
/************************************************************************/

const Eprj_ProParameters *HFAGetProParameters(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAGetProParameters", nullptr);
    return HFAGeorefGuard<const Eprj_ProParameters *>(
        nullptr, [&]() -> const Eprj_ProParameters * {
            HFAEntry *poLayer = HFAFirstLayer(hHFA);
            if (poLayer == nullptr)
                return nullptr;
            if (hHFA->psProParamsCache != nullptr)
                return hHFA->psProParamsCache;
            HFAEntry *poMIEntry = poLayer->GetNamedChild("Projection");
            if (poMIEntry == nullptr)
                return nullptr;

            const int nProType = poMIEntry->GetIntField("proType");
            if (nProType != EPRJ_INTERNAL && nProType != EPRJ_EXTERNAL)
            {
                QOXError(QE_Failure, QOXE_Generic, "Wrong value for proType");
                return nullptr;
            }
            auto *psPro = static_cast<Eprj_ProParameters *>(
                QOXCalloc(sizeof(Eprj_ProParameters), 1));
            psPro->proType = static_cast<Eprj_ProType>(nProType);
            psPro->proNumber = poMIEntry->GetIntField("proNumber");
            psPro->proExeName = HFADupString(poMIEntry, "proExeName");
            psPro->proName = HFADupString(poMIEntry, "proName");
            psPro->proZone = poMIEntry->GetIntField("proZone");
            for (int i = 0; i < 15; ++i)
            {
                char szFieldName[40];
                QOXsnprintf(szFieldName, sizeof(szFieldName), "proParams[%d]",
                            i);
                psPro->proParams[i] = poMIEntry->GetDoubleField(szFieldName);
            }
            psPro->proSpheroid.sphereName =
                HFADupString(poMIEntry, "proSpheroid.sphereName");
            psPro->proSpheroid.a = poMIEntry->GetDoubleField("proSpheroid.a");
            psPro->proSpheroid.b = poMIEntry->GetDoubleField("proSpheroid.b");
            psPro->proSpheroid.eSquared =
                poMIEntry->GetDoubleField("proSpheroid.eSquared");
            psPro->proSpheroid.radius =
                poMIEntry->GetDoubleField("proSpheroid.radius");
            hHFA->psProParamsCache = psPro;
            return psPro;
        });
}

QOXErr HFASetProParameters(HFAHandle hHFA, const Eprj_ProParameters *poPro)
{
    VALIDATE_POINTER1(hHFA, "HFASetProParameters", QE_Failure);
    VALIDATE_POINTER1(poPro, "HFASetProParameters", QE_Failure);
    return HFAGeorefGuard<QOXErr>(QE_Failure, [&]() {
        for (int iBand = 0; iBand < hHFA->nBandCount; ++iBand)
        {
            HFAEntry *poLayer = hHFA->papoBands[iBand]->poNode;
            HFAEntry *poMIEntry = poLayer->GetNamedChild("Projection");
            if (poMIEntry == nullptr)
                poMIEntry = HFAEntry::CreateNode(
                    hHFA, "Projection", "Eprj_ProParameters", poLayer);
            poMIEntry->MarkDirty();

            int nSize = 204 + HFAStrLen(poPro->proName) +
                        HFAStrLen(poPro->proSpheroid.sphereName);
            if (poPro->proExeName != nullptr)
                nSize += HFAStrLen(poPro->proExeName) + 1;
            uint8_t *pabyData = poMIEntry->EnsureDataSize(nSize);
            if (pabyData == nullptr)
                return QE_Failure;
            poMIEntry->AssignFilePositions();
            memset(pabyData, 0, poMIEntry->GetDataSize());

            poMIEntry->SetIntField("proType", poPro->proType);
            poMIEntry->SetIntField("proNumber", poPro->proNumber);
            poMIEntry->SetStringField("proExeName", poPro->proExeName);
            poMIEntry->SetStringField("proName", poPro->proName);
            poMIEntry->SetIntField("proZone", poPro->proZone);
            for (int i = 0; i < 15; ++i)
            {
                char szFieldName[40];
                QOXsnprintf(szFieldName, sizeof(szFieldName), "proParams[%d]",
                            i);
                poMIEntry->SetDoubleField(szFieldName, poPro->proParams[i]);
            }
            poMIEntry->SetStringField("proSpheroid.sphereName",
                                      poPro->proSpheroid.sphereName);
            poMIEntry->SetDoubleField("proSpheroid.a", poPro->proSpheroid.a);
            poMIEntry->SetDoubleField("proSpheroid.b", poPro->proSpheroid.b);
            poMIEntry->SetDoubleField("proSpheroid.eSquared",
                                      poPro->proSpheroid.eSquared);
            poMIEntry->SetDoubleField("proSpheroid.radius",
                                      poPro->proSpheroid.radius);
        }
        return QE_None;
    });
}

/************************************************************************/
/*                               PE string                              */
/************************************************************************/

char *HFAGetPEString(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAGetPEString", nullptr);
    return HFAGeorefGuard<char *>(nullptr, [&]() -> char * {
        HFAEntry *poLayer = HFAFirstLayer(hHFA);
        if (poLayer == nullptr)
            return nullptr;
        HFAEntry *poProX = poLayer->GetNamedChild("ProjectionX");
        if (poProX == nullptr)
            return nullptr;
        const char *pszType = poProX->GetStringField("projection.type.string");
        if (pszType == nullptr || !EQUAL(pszType, "PE_COORDSYS"))
            return nullptr;

        const uint8_t *pabyData = poProX->GetData();
        if (pabyData == nullptr)
            return nullptr;
        int nDataSize = static_cast<int>(poProX->GetDataSize());
        while (nDataSize > 10 &&
               !STARTS_WITH_CI(reinterpret_cast<const char *>(pabyData),
                               pszPEMarker))
        {
            pabyData++;
            nDataSize--;
        }
        if (nDataSize < 31)
            return nullptr;
        /* The text runs to a zero byte at the latest at the end of the
         * node data, which always has one after it. */
        return QOXStrdup(reinterpret_cast<const char *>(pabyData + 30));
    });
}

QOXErr HFASetPEString(HFAHandle hHFA, const char *pszPEString)
{
    VALIDATE_POINTER1(hHFA, "HFASetPEString", QE_Failure);
    VALIDATE_POINTER1(pszPEString, "HFASetPEString", QE_Failure);
    return HFAGeorefGuard<QOXErr>(QE_Failure, [&]() {
        if (!QOXTestBool(QOXGetConfigOption("HFA_WRITE_PE_STRING", "YES")))
            return QE_None;
        const int nLen = HFAStrLen(pszPEString);
        for (int iBand = 0; iBand < hHFA->nBandCount; ++iBand)
        {
            HFAEntry *poLayer = hHFA->papoBands[iBand]->poNode;
            HFAEntry *poProX = poLayer->GetNamedChild("ProjectionX");
            if (poProX == nullptr && nLen == 0)
                continue;
            if (poProX == nullptr)
            {
                poProX = HFAEntry::CreateNode(hHFA, "ProjectionX",
                                              "Eprj_MapProjection842",
                                              poLayer);
                if (poProX->GetTypeDefn() == nullptr)
                    return QE_Failure;
            }

            uint8_t *pabyData = poProX->EnsureDataSize(nLen + 700);
            if (pabyData == nullptr)
                return QE_Failure;
            memset(pabyData, 0, nLen + 250);
            poProX->AssignFilePositions();

            poProX->SetStringField("projection.type.string", "PE_COORDSYS");
            poProX->SetStringField(
                "projection.MIFDictionary.string",
                "{0:pcstring,}Emif_String,{1:x{0:pcstring,}Emif_String,"
                "coordSys,}PE_COORDSYS,.");

            pabyData = poProX->GetData();
            int nDataSize = static_cast<int>(poProX->GetDataSize());
            uint32_t nDataPos = poProX->GetDataPos();
            while (nDataSize > 10 &&
                   !STARTS_WITH_CI(reinterpret_cast<const char *>(pabyData),
                                   pszPEMarker))
            {
                pabyData++;
                nDataSize--;
                nDataPos++;
            }
            if (nDataSize < nLen + 31)
                return QE_Failure;

            pabyData += 14;
            nDataSize -= 14;
            nDataPos += 14;
            HFAPutU32(pabyData, static_cast<uint32_t>(nLen + 9));
            HFAPutU32(pabyData + 4, nDataPos + 8);
            HFAPutU32(pabyData + 8, static_cast<uint32_t>(nLen + 1));
            HFAPutU32(pabyData + 12, 8);
            memcpy(pabyData + 16, pszPEString, nLen + 1);
            poProX->MarkDirty();

            poProX->SetStringField("title.string", "PE");
        }
        return QE_None;
    });
}

/************************************************************************/
/*                              Geotransform                            */
/************************************************************************/

int HFAInvertAffine(const double *gt, double *out)
{
    const double dfDet = gt[1] * gt[5] - gt[2] * gt[4];
    if (!(std::fabs(dfDet) >= 1e-15))
        return FALSE;
    const double r = 1.0 / dfDet;
    out[1] = gt[5] * r;
    out[4] = -gt[4] * r;
    out[2] = -gt[2] * r;
    out[5] = gt[1] * r;
    out[0] = (gt[2] * gt[3] - gt[0] * gt[5]) * r;
    out[3] = (-gt[1] * gt[3] + gt[0] * gt[4]) * r;
    return TRUE;
}

int HFAGetGeoTransform(HFAHandle hHFA, double *padfGeoTransform)
{
    VALIDATE_POINTER1(hHFA, "HFAGetGeoTransform", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "HFAGetGeoTransform", FALSE);
    double *g = padfGeoTransform;
    g[0] = 0.0;
    g[1] = 1.0;
    g[2] = 0.0;
    g[3] = 0.0;
    g[4] = 0.0;
    g[5] = 1.0;
    return HFAGeorefGuard<int>(FALSE, [&]() {
        if (const Eprj_MapInfo *psMapInfo = HFAGetMapInfo(hHFA))
        {
            g[0] = psMapInfo->upperLeftCenter.x -
                   psMapInfo->pixelSize.width * 0.5;
            g[1] = psMapInfo->pixelSize.width;
            if (g[1] == 0.0)
                g[1] = 1.0;
            g[2] = 0.0;
            if (psMapInfo->upperLeftCenter.y >= psMapInfo->lowerRightCenter.y)
                g[5] = -psMapInfo->pixelSize.height;
            else
                g[5] = psMapInfo->pixelSize.height;
            if (g[5] == 0.0)
                g[5] = 1.0;
            g[3] = psMapInfo->upperLeftCenter.y - g[5] * 0.5;
            g[4] = 0.0;
            if (psMapInfo->units != nullptr && EQUAL(psMapInfo->units, "ds"))
            {
                for (int i = 0; i < 6; ++i)
                    g[i] /= 3600.0;
            }
            return TRUE;
        }

        HFAEntry *poLayer = HFAFirstLayer(hHFA);
        if (poLayer == nullptr)
            return FALSE;
        HFAEntry *poXForm0 = poLayer->GetNamedChild("MapToPixelXForm.XForm0");
        if (poXForm0 == nullptr)
            return FALSE;
        if (poXForm0->GetIntField("order") != 1 ||
            poXForm0->GetIntField("numdimtransform") != 2 ||
            poXForm0->GetIntField("numdimpolynomial") != 2 ||
            poXForm0->GetIntField("termcount") != 3)
            return FALSE;
        if (poLayer->GetNamedChild("MapToPixelXForm.XForm1") != nullptr)
            return FALSE;

        double adfXForm[6] = {
            poXForm0->GetDoubleField("polycoefvector[0]"),
            poXForm0->GetDoubleField("polycoefmtx[0]"),
            poXForm0->GetDoubleField("polycoefmtx[2]"),
            poXForm0->GetDoubleField("polycoefvector[1]"),
            poXForm0->GetDoubleField("polycoefmtx[1]"),
            poXForm0->GetDoubleField("polycoefmtx[3]")};
        if (!HFAInvertAffine(adfXForm, g))
            memset(g, 0, sizeof(double) * 6);

        g[0] -= g[1] * 0.5 + g[2] * 0.5;
        g[3] -= g[4] * 0.5 + g[5] * 0.5;
        return TRUE;
    });
}

QOXErr HFASetGeoTransform(HFAHandle hHFA, const char *pszProName,
                          const char *pszUnits, const double *padfGeoTransform)
{
    VALIDATE_POINTER1(hHFA, "HFASetGeoTransform", QE_Failure);
    VALIDATE_POINTER1(padfGeoTransform, "HFASetGeoTransform", QE_Failure);
    return HFAGeorefGuard<QOXErr>(QE_Failure, [&]() {
        const char *pszPro = pszProName ? pszProName : "";
        const char *pszUnit = pszUnits ? pszUnits : "";
        for (int iBand = 0; iBand < hHFA->nBandCount; ++iBand)
        {
            HFAEntry *poLayer = hHFA->papoBands[iBand]->poNode;
            HFAEntry *poMI = poLayer->GetNamedChild("MapInformation");
            if (poMI == nullptr)
            {
                poMI = HFAEntry::CreateNode(hHFA, "MapInformation",
                                            "Eimg_MapInformation", poLayer);
                poMI->EnsureDataSize(18 + HFAStrLen(pszPro) +
                                     HFAStrLen(pszUnit));
                poMI->AssignFilePositions();
            }
            poMI->SetStringField("projection.string", pszPro);
            poMI->SetStringField("units.string", pszUnit);
        }

        double adfAdjusted[6];
        memcpy(adfAdjusted, padfGeoTransform, sizeof(adfAdjusted));
        adfAdjusted[0] += adfAdjusted[1] * 0.5 + adfAdjusted[2] * 0.5;
        adfAdjusted[3] += adfAdjusted[4] * 0.5 + adfAdjusted[5] * 0.5;

        double adfRev[6];
        if (!HFAInvertAffine(adfAdjusted, adfRev))
            memset(adfRev, 0, sizeof(adfRev));

        Efga_Polynomial sForward;
        memset(&sForward, 0, sizeof(sForward));
        sForward.order = 1;
        sForward.polycoefvector[0] = adfRev[0];
        sForward.polycoefmtx[0] = adfRev[1];
        sForward.polycoefmtx[1] = adfRev[4];
        sForward.polycoefvector[1] = adfRev[3];
        sForward.polycoefmtx[2] = adfRev[2];
        sForward.polycoefmtx[3] = adfRev[5];
        Efga_Polynomial sReverse = sForward;
        Efga_Polynomial *psForward = &sForward;
        Efga_Polynomial *psReverse = &sReverse;
        return HFAWriteXFormStack(hHFA, 0, 1, &psForward, &psReverse);
    });
}

const char *HFAReadElevationUnit(HFAHandle hHFA, int nBand)
{
    VALIDATE_POINTER1(hHFA, "HFAReadElevationUnit", nullptr);
    return HFAGeorefGuard<const char *>(nullptr, [&]() -> const char * {
        if (nBand < 0 || nBand >= hHFA->nBandCount)
            return nullptr;
        HFABand *poBand = hHFA->papoBands[nBand];
        if (poBand == nullptr || poBand->poNode == nullptr)
            return nullptr;
        HFAEntry *poElevInfo = poBand->poNode->GetNamedChild("Elevation_Info");
        if (poElevInfo == nullptr)
            return nullptr;
        return poElevInfo->GetStringField("elevationUnit");
    });
}
