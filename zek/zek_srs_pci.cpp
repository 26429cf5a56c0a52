/*
 * zek_srs_pci.cpp: the PCI form of a coordinate system: a 16-character
 * projection string ending with a four-character earth model code, a units
 * word and 17 projection parameters. Earth model codes are resolved through
 * two built-in tables and the support files "pci_datum.txt" and
 * "pci_ellips.txt".
 */
#include "zek_spatialref_p.h"

#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

namespace
{

constexpr int ZSR_PCI_PARM_COUNT = 17;

struct ZSRPCICode
{
    const char *pszCode;
    int nEPSG;
};

/* Earth model codes of datums -> EPSG geographic CRS. Export reads it
 * backwards: the first row of a code wins. */
constexpr ZSRPCICode asZSRPCIDatums[] = {
    {"D-01", 4267}, {"D-03", 4267}, {"D-02", 4269}, {"D-04", 4269},
    {"D000", 4326}, {"D001", 4322}, {"D008", 4296}, {"D013", 4601},
    {"D029", 4202}, {"D030", 4203}, {"D033", 4216}, {"D034", 4165},
    {"D036", 4219}, {"D038", 4221}, {"D040", 4222}, {"D042", 4223},
    {"D044", 4224}, {"D045", 4225}, {"D046", 4155}, {"D066", 4272},
    {"D071", 4255}, {"D077", 4239}, {"D078", 4240}, {"D083", 4244},
    {"D085", 4245}, {"D088", 4250}, {"D089", 4251}, {"D092", 4256},
    {"D093", 4262}, {"D094", 4261}, {"D098", 4604}, {"D110", 4267},
    {"D139", 4282}, {"D140", 4615}, {"D151", 4139}, {"D153", 4287},
    {"D158", 4292}, {"D159", 4293}, {"D160", 4616}, {"D176", 4297},
    {"D177", 4298}, {"D187", 4309}, {"D188", 4311}, {"D401", 4124},
    {"D501", 4312},
};

/* Earth model codes of ellipsoids -> EPSG ellipsoid. */
constexpr ZSRPCICode asZSRPCIEllipsoids[] = {
    {"E000", 7008}, {"E001", 7034}, {"E002", 7004}, {"E004", 7022},
    {"E005", 7043}, {"E006", 7042}, {"E008", 7019}, {"E009", 7001},
    {"E010", 7018}, {"E011", 7002}, {"E012", 7030}, {"E014", 7003},
    {"E015", 7024}, {"E016", 7053}, {"E019", 7052}, {"E333", 7046},
    {"E900", 7006}, {"E901", 7044}, {"E902", 7056}, {"E903", 7016},
    {"E904", 7020}, {"E907", 7036}, {"E910", 7041},
};

template <size_t N>
int ZSRPCICodeToEPSG(const ZSRPCICode (&asTable)[N], const std::string &osCode)
{
    for (const auto &sEntry : asTable)
    {
        if (EQUALN(sEntry.pszCode, osCode.c_str(), 4))
            return sEntry.nEPSG;
    }
    return 0;
}

const char *ZSRPCIEPSGToDatumCode(int nEPSG)
{
    for (const auto &sEntry : asZSRPCIDatums)
    {
        if (sEntry.nEPSG == nEPSG)
            return sEntry.pszCode;
    }
    return nullptr;
}

/* Reads the records of a PCI support file one after the other; a file that
 * cannot be found or opened simply has no records. */
class ZSRPCIRecordReader
{
  public:
    explicit ZSRPCIRecordReader(const char *pszBasename)
        : m_fp(VUQFOpenL(CSVFilename(pszBasename), "rb"))
    {
    }
    ~ZSRPCIRecordReader()
    {
        QSLDestroy(m_papszRecord);
        if (m_fp != nullptr)
            VUQFCloseL(m_fp);
    }
    ZSRPCIRecordReader(const ZSRPCIRecordReader &) = delete;
    ZSRPCIRecordReader &operator=(const ZSRPCIRecordReader &) = delete;

    /** The next record, owned by the reader until the next call; null at
     * the end. */
    char **Next()
    {
        QSLDestroy(m_papszRecord);
        m_papszRecord = m_fp != nullptr ? CSVReadParseLineL(m_fp) : nullptr;
        return m_papszRecord;
    }

    /** Takes the current record over; the caller frees it with
     * QSLDestroy. */
    char **Steal()
    {
        char **papszRet = m_papszRecord;
        m_papszRecord = nullptr;
        return papszRet;
    }

  private:
    VUQLFILE *m_fp;
    char **m_papszRecord = nullptr;
};

/* The first record with more than three fields whose first field is the
 * code (four characters, any case); null when none. The caller frees it
 * with QSLDestroy. */
char **ZSRPCIFindRecord(const char *pszBasename, const std::string &osCode)
{
    ZSRPCIRecordReader oReader(pszBasename);
    char **papszRecord;
    while ((papszRecord = oReader.Next()) != nullptr)
    {
        if (QSLCount(papszRecord) > 3 &&
            EQUALN(papszRecord[0], osCode.c_str(), 4))
            return oReader.Steal();
    }
    return nullptr;
}

/* The scale of a datum record in parts per million: a ratio close to 1 is
 * turned into its difference from 1. */
double ZSRPCIScalePPM(const char *pszScale)
{
    double dfScale = QOXAtof(pszScale);
    if (dfScale >= 0.999 && dfScale <= 1.001)
        dfScale = (dfScale - 1.0) * 1000000.0;
    return dfScale;
}

/* The earth model code at the end of a projection string: the last 'D' or
 * 'E' (the first character excepted) and the number after it. Empty when
 * there is none or the number is out of range. ppszLetter receives the
 * position of the letter, or null. */
std::string ZSRPCIEarthModel(const char *pszProj, const char **ppszLetter)
{
    *ppszLetter = nullptr;
    const size_t nLen = strlen(pszProj);
    for (size_t i = nLen - 1; i > 0; i--)
    {
        const char ch = pszProj[i];
        if (ch == 'D' || ch == 'E' || ch == 'd' || ch == 'e')
        {
            *ppszLetter = pszProj + i;
            break;
        }
    }
    if (*ppszLetter == nullptr)
        return std::string();

    // Parsed as a long so that an overlong number cannot overflow.
    const long nValue = strtol(*ppszLetter + 1, nullptr, 10);
    if (nValue < -99 || nValue > 999)
        return std::string();
    char szCode[16];
    snprintf(szCode, sizeof(szCode), "%c%03d",
             toupper(static_cast<unsigned char>(**ppszLetter)),
             static_cast<int>(nValue));
    return szCode;
}

bool ZSRPCIIsNAD27Code(const char *pszText)
{
    for (const char *pszCode : {"E000", "D-01", "D-03", "D-07", "D-09", "D-11",
                                "D-13", "D-17"})
    {
        if (EQUAL(pszText, pszCode))
            return true;
    }
    return false;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Import                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromPCI(const char *pszProj,
                                                const char *pszUnits,
                                                const double *padfPrjParams)
{
    Clear();
    if (pszProj == nullptr || QOXStrnlen(pszProj, 16) < 16)
        return ZEKERR_CORRUPT_DATA;

    QOXDebug("ZSR_PCI", "Trying to import projection \"%s\"", pszProj);

    std::array<double, ZSR_PCI_PARM_COUNT> adfZero{};
    const double *P = padfPrjParams != nullptr ? padfPrjParams : adfZero.data();

    /* -------------------------------------------------------------------- */
    /*      Earth model code.                                               */
    /* -------------------------------------------------------------------- */
    const char *pszLetter = nullptr;
    std::string osEarthModel = ZSRPCIEarthModel(pszProj, &pszLetter);
    const bool bIsNAD27 =
        ZSRPCIIsNAD27Code(pszLetter != nullptr ? pszLetter : pszProj);

    /* -------------------------------------------------------------------- */
    /*      Projection.                                                     */
    /* -------------------------------------------------------------------- */
    const double dfScale = P[8] == 0.0 ? 1.0 : P[8];
    const auto StartsWith = [pszProj](const char *pszPrefix)
    { return STARTS_WITH_CI(pszProj, pszPrefix); };

    if (StartsWith("LONG/LAT"))
    {
        // Geographic: only the earth model below.
    }
    else if (StartsWith("METER") || StartsWith("METRE"))
    {
        SetLocalCS("METER");
        SetLinearUnits("METER", 1.0);
    }
    else if (StartsWith("FEET") || StartsWith("FOOT"))
    {
        SetLocalCS("FEET");
        SetLinearUnits("FEET", QOXAtof("0.3048"));
    }
    else if (StartsWith("ACEA"))
        SetACEA(P[4], P[5], P[3], P[2], P[6], P[7]);
    else if (StartsWith("AE"))
        SetAE(P[3], P[2], P[6], P[7]);
    else if (StartsWith("CASS "))
        SetCS(P[3], P[2], P[6], P[7]);
    else if (StartsWith("EC"))
        SetEC(P[4], P[5], P[3], P[2], P[6], P[7]);
    else if (StartsWith("ER"))
        SetEquirectangular2(0.0, P[2], P[3], P[6], P[7]);
    else if (StartsWith("GNO"))
        SetGnomonic(P[3], P[2], P[6], P[7]);
    else if (StartsWith("LAEA"))
        SetLAEA(P[3], P[2], P[6], P[7]);
    else if (StartsWith("LCC "))
        SetLCC(P[4], P[5], P[3], P[2], P[6], P[7]);
    else if (StartsWith("LCC_1SP "))
        SetLCC1SP(P[3], P[2], P[8], P[6], P[7]);
    else if (StartsWith("MC"))
        SetMC(P[3], P[2], P[6], P[7]);
    else if (StartsWith("MER"))
        SetMercator(P[3], P[2], dfScale, P[6], P[7]);
    else if (StartsWith("OG"))
        SetOrthographic(P[3], P[2], P[6], P[7]);
    else if (StartsWith("OM "))
    {
        if (P[10] == 0.0 && P[11] == 0.0 && P[12] == 0.0 && P[13] == 0.0)
            SetHOM(P[3], P[2], P[14], P[14], P[8], P[6], P[7]);
        else
            SetHOM2PNO(P[3], P[11], P[10], P[13], P[12], P[8], P[6], P[7]);
    }
    else if (StartsWith("PC"))
        SetPolyconic(P[3], P[2], P[6], P[7]);
    else if (StartsWith("PS"))
        SetPS(P[3], P[2], dfScale, P[6], P[7]);
    else if (StartsWith("ROB"))
        SetRobinson(P[2], P[6], P[7]);
    else if (StartsWith("SGDO"))
        SetOS(P[3], P[2], dfScale, P[6], P[7]);
    else if (StartsWith("SG"))
        SetStereographic(P[3], P[2], dfScale, P[6], P[7]);
    else if (StartsWith("SIN"))
        SetSinusoidal(P[2], P[6], P[7]);
    else if (StartsWith("SPCS") || StartsWith("SPIF") || StartsWith("SPAF"))
    {
        const int nZone = QOXScanLong(pszProj + 5, 4);
        SetStatePlane(nZone, !bIsNAD27, nullptr, 0.0);
        if (StartsWith("SPCS"))
            SetLinearUnitsAndUpdateParameters("Meter", 1.0);
        else if (StartsWith("SPIF"))
            SetLinearUnitsAndUpdateParameters("Foot (International)",
                                              QOXAtof("0.3048"));
        else
            SetLinearUnitsAndUpdateParameters(
                "Foot_US", QOXAtof("0.3048006096012192"));
    }
    else if (StartsWith("TM"))
        SetTM(P[3], P[2], dfScale, P[6], P[7]);
    else if (StartsWith("UTM"))
    {
        int nZone = QOXScanLong(pszProj + 4, 5);
        bool bNorth = true;
        if (nZone < 0)
        {
            bNorth = false;
            nZone = nZone == INT_MIN ? INT_MAX : -nZone;
        }
        if (strlen(pszProj) > 10 && pszProj[10] != ' ' && pszProj[10] != '\0')
        {
            const char chBand = pszProj[10];
            QOXDebug("ZSR_PCI", "Found MGRS zone in UTM projection string: %c",
                     chBand);
            if (chBand >= 'N' && chBand <= 'X')
                bNorth = true;
            else if (chBand >= 'C' && chBand <= 'M')
                bNorth = false;
        }
        SetUTM(nZone, bNorth);
    }
    else if (StartsWith("VDG"))
        SetVDG(P[2], P[6], P[7]);
    else
    {
        QOXDebug("ZSR_PCI", "Unsupported projection: %s", pszProj);
        SetLocalCS(pszProj);
    }

    /* -------------------------------------------------------------------- */
    /*      Geographic part from the earth model.                           */
    /* -------------------------------------------------------------------- */
    if (!osEarthModel.empty() &&
        (GetRoot() == nullptr || IsProjected() || IsGeographic()))
    {
        const int nDatumGCS = ZSRPCICodeToEPSG(asZSRPCIDatums, osEarthModel);
        if (nDatumGCS != 0)
        {
            ZEKSpatialReference oGCS;
            if (oGCS.importFromEPSG(nDatumGCS) == ZEKERR_NONE)
                CopyGeogCSFrom(&oGCS);
        }
        else
        {
            // A datum of the support file names its ellipsoid by code.
            char **papszDatumRecord = nullptr;
            if (osEarthModel[0] == 'D')
            {
                papszDatumRecord = ZSRPCIFindRecord("pci_datum.txt", osEarthModel);
                if (papszDatumRecord != nullptr)
                    osEarthModel = std::string(papszDatumRecord[2]).substr(0, 4);
            }

            double dfSemiMajor = 0.0;
            double dfInvFlattening = 0.0;
            std::string osEllipsoidName;
            bool bEPSGEllipsoid = false;
            const int nEllipsoid =
                ZSRPCICodeToEPSG(asZSRPCIEllipsoids, osEarthModel);
            if (nEllipsoid != 0)
            {
                char *pszName = nullptr;
                if (ZSRGetEllipsoidInfo(nEllipsoid, &pszName, &dfSemiMajor,
                                        &dfInvFlattening) == ZEKERR_NONE)
                {
                    osEllipsoidName = pszName ? pszName : "";
                    bEPSGEllipsoid = true;
                }
                VUQFree(pszName);
            }
            else if (!osEarthModel.empty() && osEarthModel[0] == 'E')
            {
                char **papszEllipsoid =
                    ZSRPCIFindRecord("pci_ellips.txt", osEarthModel);
                if (papszEllipsoid != nullptr)
                {
                    dfSemiMajor = QOXAtof(papszEllipsoid[2]);
                    dfInvFlattening = ZSRCalcInvFlattening(
                        dfSemiMajor, QOXAtof(papszEllipsoid[3]));
                    QSLDestroy(papszEllipsoid);
                }
            }

            if (dfSemiMajor == 0.0)
            {
                if (EQUAL(osEarthModel.c_str(), "E999") && P[0] != 0.0)
                {
                    dfSemiMajor = P[0];
                    dfInvFlattening = ZSRCalcInvFlattening(P[0], P[1]);
                }
                if (dfSemiMajor == 0.0)
                {
                    dfSemiMajor = 6378137.0;
                    dfInvFlattening = 298.257223563;
                }
            }

            const std::string osUnknown = "Unknown - PCI " + osEarthModel;
            if (osEllipsoidName.empty())
                osEllipsoidName = osUnknown;
            const std::string osDatumName =
                papszDatumRecord != nullptr ? papszDatumRecord[1] : osUnknown;

            SetGeogCS(osDatumName.c_str(), osDatumName.c_str(),
                      osEllipsoidName.c_str(), dfSemiMajor, dfInvFlattening);
            if (bEPSGEllipsoid)
                SetAuthority("SPHEROID", "EPSG", nEllipsoid);

            if (papszDatumRecord != nullptr)
            {
                const int nFields = QSLCount(papszDatumRecord);
                const auto Field = [papszDatumRecord](int iColumn)
                { return QOXAtof(papszDatumRecord[iColumn - 1]); };
                if (nFields >= 15 && Field(15) != 0.0)
                {
                    SetTOWGS84(Field(4), Field(5), Field(6), Field(12),
                               Field(13), Field(14),
                               ZSRPCIScalePPM(papszDatumRecord[14]));
                }
                else if (nFields == 11 &&
                         (Field(4) != 0.0 || Field(5) != 0.0 || Field(6) != 0.0))
                {
                    SetTOWGS84(Field(4), Field(5), Field(6), 0.0, 0.0, 0.0, 0.0);
                }
                QSLDestroy(papszDatumRecord);
            }
        }
    }

    /* -------------------------------------------------------------------- */
    /*      Units word.                                                     */
    /* -------------------------------------------------------------------- */
    if ((IsLocal() || IsProjected()) && pszUnits != nullptr)
    {
        // A State Plane zone in feet keeps its false origin on the ground
        // when it is turned into metres.
        if (!EQUAL(pszUnits, "METRE") && EQUAL(pszUnits, "DEGREE"))
            SetAngularUnits("degree", QOXAtof("0.0174532925199433"));
        else
            SetLinearUnitsAndUpdateParameters("Meter", 1.0);
    }

    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToPCI(char **ppszProj, char **ppszUnits,
                                              double **ppadfPrjParams) const
{
    std::array<double, ZSR_PCI_PARM_COUNT> adfParms{};
    char szProj[17] = {};

    const auto Norm = [this](const char *pszName, double dfDefault = 0.0)
    { return GetNormProjParm(pszName, dfDefault); };
    // Every supported projection but UTM carries the false origin.
    bool bFalseOrigin = true;
    const char *pszProjection = GetAttrValue("PROJECTION");

    if (IsLocal())
    {
        const double dfUnit = GetLinearUnits();
        QOXPrintStringFill(szProj,
                           dfUnit > 0.30479999 && dfUnit < 0.304801 ? "FEET"
                                                                     : "METER",
                           16);
        bFalseOrigin = false;
    }
    else if (pszProjection == nullptr)
    {
        QOXPrintStringFill(szProj, "LONG/LAT", 16);
        bFalseOrigin = false;
    }
    else
    {
        const auto Is = [pszProjection](const char *pszName)
        { return EQUAL(pszProjection, pszName); };
        const auto CentreAndOrigin = [&]()
        {
            adfParms[2] = Norm("central_meridian");
            adfParms[3] = Norm("latitude_of_origin");
        };
        const auto CentreOriginScale = [&]()
        {
            CentreAndOrigin();
            adfParms[8] = Norm("scale_factor", 1.0);
        };
        const auto Parallels = [&]()
        {
            CentreAndOrigin();
            adfParms[4] = Norm("standard_parallel_1");
            adfParms[5] = Norm("standard_parallel_2");
        };
        const char *pszName = nullptr;
        int bNorth = TRUE;
        int nZone = 0;

        if (Is("Albers_Conic_Equal_Area"))
        {
            pszName = "ACEA";
            Parallels();
        }
        else if (Is("Azimuthal_Equidistant"))
        {
            pszName = "AE";
            CentreAndOrigin();
        }
        else if (Is("Cassini_Soldner"))
        {
            pszName = "CASS";
            CentreAndOrigin();
        }
        else if (Is("Equidistant_Conic"))
        {
            pszName = "EC";
            adfParms[2] = Norm("longitude_of_center");
            adfParms[3] = Norm("latitude_of_center");
            adfParms[4] = Norm("standard_parallel_1");
            adfParms[5] = Norm("standard_parallel_2");
        }
        else if (Is("Equirectangular"))
        {
            pszName = "ER";
            adfParms[2] = Norm("central_meridian");
            adfParms[3] = Norm("standard_parallel_1");
        }
        else if (Is("Gnomonic"))
        {
            pszName = "GNO";
            CentreAndOrigin();
        }
        else if (Is("Lambert_Azimuthal_Equal_Area"))
        {
            pszName = "LAEA";
            CentreAndOrigin();
        }
        else if (Is("Lambert_Conformal_Conic_2SP"))
        {
            pszName = "LCC";
            Parallels();
        }
        else if (Is("Lambert_Conformal_Conic_1SP"))
        {
            pszName = "LCC_1SP";
            CentreOriginScale();
        }
        else if (Is("Miller_Cylindrical"))
        {
            pszName = "MC";
            CentreAndOrigin();
        }
        else if (Is("Mercator_1SP"))
        {
            pszName = "MER";
            CentreOriginScale();
        }
        else if (Is("Orthographic"))
        {
            pszName = "OG";
            CentreAndOrigin();
        }
        else if (Is("Hotine_Oblique_Mercator"))
        {
            pszName = "OM";
            adfParms[2] = Norm("longitude_of_center");
            adfParms[3] = Norm("latitude_of_center");
            adfParms[14] = Norm("azimuth");
            adfParms[8] = Norm("scale_factor");
        }
        else if (Is("Hotine_Oblique_Mercator_Two_Point_Natural_Origin"))
        {
            pszName = "OM";
            adfParms[3] = Norm("latitude_of_center");
            adfParms[11] = Norm("latitude_of_point_1");
            adfParms[10] = Norm("longitude_of_point_1");
            adfParms[13] = Norm("latitude_of_point_2");
            adfParms[12] = Norm("longitude_of_point_2");
            adfParms[8] = Norm("scale_factor");
        }
        else if (Is("Polyconic"))
        {
            pszName = "PC";
            CentreAndOrigin();
        }
        else if (Is("Polar_Stereographic"))
        {
            pszName = "PS";
            CentreOriginScale();
        }
        else if (Is("Robinson"))
        {
            pszName = "ROB";
            adfParms[2] = Norm("central_meridian");
        }
        else if (Is("Oblique_Stereographic"))
        {
            pszName = "SGDO";
            CentreOriginScale();
        }
        else if (Is("Stereographic"))
        {
            pszName = "SG";
            CentreOriginScale();
        }
        else if (Is("Sinusoidal"))
        {
            pszName = "SIN";
            adfParms[2] = Norm("longitude_of_center");
        }
        else if (Is("Transverse_Mercator") &&
                 (nZone = GetUTMZone(&bNorth)) != 0)
        {
            pszName = "UTM";
            bFalseOrigin = false;
        }
        else if (Is("Transverse_Mercator"))
        {
            pszName = "TM";
            CentreOriginScale();
        }
        else if (Is("VanDerGrinten"))
        {
            pszName = "VDG";
            adfParms[2] = Norm("central_meridian");
        }
        else
        {
            QOXDebug("ZSR_PCI",
                     "Projection \"%s\" unsupported by PCI. PIXEL value will "
                     "be used.",
                     pszProjection);
            pszName = "PIXEL";
            bFalseOrigin = false;
        }

        QOXPrintStringFill(szProj, pszName, 16);
        if (nZone != 0)
            QOXPrintInt32(szProj + 5, bNorth ? nZone : -nZone, 4);
    }

    if (bFalseOrigin)
    {
        adfParms[6] = Norm("false_easting");
        adfParms[7] = Norm("false_northing");
    }

    /* -------------------------------------------------------------------- */
    /*      Earth model code.                                               */
    /* -------------------------------------------------------------------- */
    std::string osEarthModel;
    const char *pszDatum = GetAttrValue("DATUM");
    if (pszDatum != nullptr)
    {
        if (EQUAL(pszDatum, "North_American_Datum_1927"))
            osEarthModel = "D-01";
        else if (EQUAL(pszDatum, "North_American_Datum_1983"))
            osEarthModel = "D-02";
        else if (EQUAL(pszDatum, "WGS_1984"))
            osEarthModel = "D000";
    }

    if (osEarthModel.empty())
    {
        const char *pszAuthName = GetAuthorityName("GEOGCS");
        const char *pszAuthCode = GetAuthorityCode("GEOGCS");
        if (pszAuthName != nullptr && pszAuthCode != nullptr &&
            EQUAL(pszAuthName, "EPSG"))
        {
            const char *pszCode = ZSRPCIEPSGToDatumCode(atoi(pszAuthCode));
            if (pszCode != nullptr)
                osEarthModel = pszCode;
        }
    }

    const double dfSemiMajor = GetSemiMajor();
    const double dfInvFlattening = GetInvFlattening();
    if (osEarthModel.empty())
    {
        for (const auto &sEntry : asZSRPCIEllipsoids)
        {
            double dfA = 0.0;
            double dfF = 0.0;
            if (ZSRGetEllipsoidInfo(sEntry.nEPSG, nullptr, &dfA, &dfF) ==
                    ZEKERR_NONE &&
                std::fabs(dfA - dfSemiMajor) < 1e-13 &&
                std::fabs(dfF - dfInvFlattening) < 1e-13)
            {
                osEarthModel = sEntry.pszCode;
                break;
            }
        }
    }

    const double dfSemiMinor =
        ZSRCalcSemiMinorFromInvFlattening(dfSemiMajor, dfInvFlattening);
    if (osEarthModel.empty())
    {
        ZSRPCIRecordReader oReader("pci_ellips.txt");
        char **papszRecord;
        while ((papszRecord = oReader.Next()) != nullptr)
        {
            if (QSLCount(papszRecord) >= 4 &&
                std::fabs(QOXAtof(papszRecord[2]) - dfSemiMajor) < 1e-13 &&
                std::fabs(QOXAtof(papszRecord[3]) - dfSemiMinor) < 1e-13)
            {
                osEarthModel = std::string(papszRecord[0]).substr(0, 4);
                break;
            }
        }
    }

    if (osEarthModel.empty())
    {
        osEarthModel = "E999";
        adfParms[0] = dfSemiMajor;
        adfParms[1] = dfSemiMinor;
    }

    /* -------------------------------------------------------------------- */
    /*      An ellipsoid code may name a datum of the support file.         */
    /* -------------------------------------------------------------------- */
    if (osEarthModel[0] == 'E' && !EQUAL(osEarthModel.c_str(), "E999") &&
        pszDatum != nullptr)
    {
        double adfTOWGS84[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const bool bTOWGS84 = GetTOWGS84(adfTOWGS84, 7) == ZEKERR_NONE;
        const auto Near = [](double dfA, double dfB)
        { return std::fabs(dfA - dfB) < 1e-13; };

        ZSRPCIRecordReader oReader("pci_datum.txt");
        char **papszRecord;
        while ((papszRecord = oReader.Next()) != nullptr)
        {
            const int nFields = QSLCount(papszRecord);
            if (nFields <= 3)
                continue;
            bool bMatch = EQUAL(papszRecord[1], pszDatum) &&
                          EQUAL(papszRecord[2], osEarthModel.c_str());
            if (!bMatch && nFields >= 11 && bTOWGS84 &&
                Near(QOXAtof(papszRecord[3]), adfTOWGS84[0]) &&
                Near(QOXAtof(papszRecord[4]), adfTOWGS84[1]) &&
                Near(QOXAtof(papszRecord[5]), adfTOWGS84[2]))
            {
                if (nFields >= 15)
                {
                    // A scale of either sign is compared relative to its
                    // size.
                    const double dfScale = ZSRPCIScalePPM(papszRecord[14]);
                    bMatch = Near(QOXAtof(papszRecord[11]), adfTOWGS84[3]) &&
                             Near(QOXAtof(papszRecord[12]), adfTOWGS84[4]) &&
                             Near(QOXAtof(papszRecord[13]), adfTOWGS84[5]) &&
                             std::fabs(dfScale - adfTOWGS84[6]) <=
                                 1e-11 * std::fabs(adfTOWGS84[6]);
                }
                else
                {
                    bMatch = Near(adfTOWGS84[3], 0.0) &&
                             Near(adfTOWGS84[4], 0.0) &&
                             Near(adfTOWGS84[5], 0.0) &&
                             Near(adfTOWGS84[6], 0.0);
                }
            }
            if (bMatch)
            {
                osEarthModel = std::string(papszRecord[0]).substr(0, 4);
                break;
            }
        }
    }

    QOXPrintStringFill(szProj + 12, osEarthModel.c_str(), 4);
    szProj[16] = '\0';
    QOXDebug("ZSR_PCI", "Translated as '%s'", szProj);

    *ppszProj = QOXStrdup(szProj);
    *ppszUnits = QOXStrdup(STARTS_WITH(szProj, "LONG/LAT") ? "DEGREE" : "METRE");
    *ppadfPrjParams =
        static_cast<double *>(QOXMalloc(sizeof(double) * ZSR_PCI_PARM_COUNT));
    if (*ppadfPrjParams != nullptr)
        memcpy(*ppadfPrjParams, adfParms.data(),
               sizeof(double) * ZSR_PCI_PARM_COUNT);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRImportFromPCI(ZEKSpatialReferenceH hSRS, const char *pszProj,
                              const char *pszUnits, double *padfPrjParams)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromPCI", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromPCI(
            pszProj, pszUnits, padfPrjParams);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromPCI: %s", e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRExportToPCI(ZEKSpatialReferenceH hSRS, char **ppszProj,
                            char **ppszUnits, double **ppadfPrjParams)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToPCI", ZEKERR_FAILURE);
    if (ppszProj)
        *ppszProj = nullptr;
    if (ppszUnits)
        *ppszUnits = nullptr;
    if (ppadfPrjParams)
        *ppadfPrjParams = nullptr;
    VALIDATE_POINTER1(ppszProj, "ZSRExportToPCI", ZEKERR_FAILURE);
    VALIDATE_POINTER1(ppszUnits, "ZSRExportToPCI", ZEKERR_FAILURE);
    VALIDATE_POINTER1(ppadfPrjParams, "ZSRExportToPCI", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToPCI(
            ppszProj, ppszUnits, ppadfPrjParams);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToPCI: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
