/*
 * voxa_tilematrixset.cpp: parsing and checking tile matrix sets.
 */
#include "voxa_tilematrixset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

namespace voxa
{

namespace
{

constexpr double TMS_PIXEL_SIZE_METRES = 0.00028;
constexpr double TMS_WEB_MERCATOR_HALF_SPAN = 20037508.342789244;
constexpr double TMS_WEB_MERCATOR_RES0 = 156543.03392804097;
/* 6378137 * pi / 180: metres per degree on the WGS 84 equator. */
constexpr double TMS_METRES_PER_DEGREE = 111319.49079327358;

const char *const TMS_OGC_HOST = "http://www.opengis.net";

/* A two-element array gives its numbers; anything else leaves them. */
void TMSReadPair(const QOXJSONObject &oObj, const char *pszKey, double &dfX,
                 double &dfY)
{
    const QOXJSONArray oArray = oObj.GetArray(pszKey);
    if (!oArray.IsValid() || oArray.Size() != 2)
        return;
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    dfX = oArray[0].ToDouble(dfNaN);
    dfY = oArray[1].ToDouble(dfNaN);
}

bool TMSHasValidMember(const QOXJSONObject &oObj, const char *pszKey)
{
    return oObj.GetObj(pszKey).IsValid();
}

}  // namespace

std::set<std::string> TileMatrixSet::listPredefinedTileMatrixSets()
{
    std::set<std::string> aoSet{"GoogleMapsCompatible", "InspireCRS84Quad"};
    const char *pszSomeFile = QOXFindFile("voxa", "tms_NZTM2000.json");
    if (pszSomeFile == nullptr)
        return aoSet;
    const std::string osDir = QOXGetPath(pszSomeFile);
    char **papszList = VUQReadDir(osDir.c_str());
    for (char **papszIter = papszList; papszIter && *papszIter; ++papszIter)
    {
        const size_t nLen = strlen(*papszIter);
        if (nLen > 9 && strncmp(*papszIter, "tms_", 4) == 0 &&
            EQUAL(*papszIter + nLen - 5, ".json"))
        {
            aoSet.insert(std::string(*papszIter + 4, nLen - 9));
        }
    }
    QSLDestroy(papszList);
    return aoSet;
}

std::unique_ptr<TileMatrixSet> TileMatrixSet::parse(const char *fileOrDef)
{
    if (fileOrDef == nullptr)
        return nullptr;
    std::unique_ptr<TileMatrixSet> poTMS(new TileMatrixSet());

    if (EQUAL(fileOrDef, "GoogleMapsCompatible"))
    {
        poTMS->mIdentifier = "GoogleMapsCompatible";
        poTMS->mTitle = "GoogleMapsCompatible";
        poTMS->mCrs = std::string(TMS_OGC_HOST) + "/def/crs/EPSG/0/3857";
        poTMS->mBbox.mCrs = poTMS->mCrs;
        poTMS->mBbox.mLowerCornerX = -TMS_WEB_MERCATOR_HALF_SPAN;
        poTMS->mBbox.mLowerCornerY = -TMS_WEB_MERCATOR_HALF_SPAN;
        poTMS->mBbox.mUpperCornerX = TMS_WEB_MERCATOR_HALF_SPAN;
        poTMS->mBbox.mUpperCornerY = TMS_WEB_MERCATOR_HALF_SPAN;
        poTMS->mWellKnownScaleSet =
            std::string(TMS_OGC_HOST) + "/def/wkss/OGC/1.0/GoogleMapsCompatible";
        for (int i = 0; i < 25; i++)
        {
            TileMatrix tm;
            tm.mId = std::to_string(i);
            tm.mResX = TMS_WEB_MERCATOR_RES0 / (1 << i);
            tm.mResY = tm.mResX;
            tm.mScaleDenominator = tm.mResX / TMS_PIXEL_SIZE_METRES;
            tm.mTopLeftX = -TMS_WEB_MERCATOR_HALF_SPAN;
            tm.mTopLeftY = TMS_WEB_MERCATOR_HALF_SPAN;
            tm.mTileWidth = 256;
            tm.mTileHeight = 256;
            tm.mMatrixWidth = 1 << i;
            tm.mMatrixHeight = 1 << i;
            poTMS->mTileMatrixList.emplace_back(std::move(tm));
        }
        return poTMS;
    }

    if (EQUAL(fileOrDef, "InspireCRS84Quad"))
    {
        poTMS->mIdentifier = "InspireCRS84Quad";
        poTMS->mTitle = "InspireCRS84Quad";
        poTMS->mCrs = std::string(TMS_OGC_HOST) + "/def/crs/OGC/1.3/CRS84";
        poTMS->mBbox.mCrs = poTMS->mCrs;
        poTMS->mBbox.mLowerCornerX = -180;
        poTMS->mBbox.mLowerCornerY = -90;
        poTMS->mBbox.mUpperCornerX = 180;
        poTMS->mBbox.mUpperCornerY = 90;
        poTMS->mWellKnownScaleSet =
            std::string(TMS_OGC_HOST) + "/def/wkss/OGC/1.0/GoogleCRS84Quad";
        for (int i = 0; i < 18; i++)
        {
            TileMatrix tm;
            tm.mId = std::to_string(i);
            tm.mResX = 0.703125 / (1 << i);
            tm.mResY = tm.mResX;
            tm.mScaleDenominator =
                tm.mResX * TMS_METRES_PER_DEGREE / TMS_PIXEL_SIZE_METRES;
            tm.mTopLeftX = -180;
            tm.mTopLeftY = 90;
            tm.mTileWidth = 256;
            tm.mTileHeight = 256;
            tm.mMatrixWidth = 2 * (1 << i);
            tm.mMatrixHeight = 1 << i;
            poTMS->mTileMatrixList.emplace_back(std::move(tm));
        }
        return poTMS;
    }

    QOXJSONDocument oDoc;
    const std::string osDef(fileOrDef);
    const auto Has = [&osDef](const char *pszQuoted)
    { return osDef.find(pszQuoted) != std::string::npos; };
    if ((Has("\"type\"") && Has("\"TileMatrixSetType\"")) ||
        (Has("\"identifier\"") && Has("\"boundingBox\"") &&
         (Has("\"tileMatrix\"") || Has("\"tileMatrices\""))))
    {
        if (!oDoc.LoadMemory(osDef))
            return nullptr;
    }
    else if (STARTS_WITH_CI(fileOrDef, "http://") ||
             STARTS_WITH_CI(fileOrDef, "https://"))
    {
        const char *const apszOptions[] = {"MAX_FILE_SIZE=1000000", nullptr};
        if (!oDoc.LoadUrl(fileOrDef, apszOptions))
            return nullptr;
    }
    else
    {
        VUQStatRecord sStat;
        if (VUQStatL(fileOrDef, &sStat) == 0)
        {
            if (!oDoc.Load(fileOrDef))
                return nullptr;
        }
        else
        {
            const std::string osBasename =
                std::string("tms_") + fileOrDef + ".json";
            const char *pszFullFilename =
                QOXFindFile("voxa", osBasename.c_str());
            if (pszFullFilename == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid tiling matrix set name");
                return nullptr;
            }
            if (!oDoc.Load(pszFullFilename))
                return nullptr;
        }
    }

    const QOXJSONObject oRoot = oDoc.GetRoot();
    if (oRoot.GetString("type") != "TileMatrixSetType" &&
        !TMSHasValidMember(oRoot, "tileMatrix") &&
        !TMSHasValidMember(oRoot, "tileMatrices"))
    {
        QOXError(QE_Failure, QOXE_Generic, "Expected type = TileMatrixSetType");
        return nullptr;
    }

    poTMS->mIdentifier = oRoot.GetString("identifier");
    poTMS->mTitle = oRoot.GetString("title");
    poTMS->mAbstract = oRoot.GetString("abstract");
    const QOXJSONObject oBbox = oRoot.GetObj("boundingBox");
    if (oBbox.IsValid() && oBbox.GetType() == QOXJSONObject::Type::Object)
    {
        poTMS->mBbox.mCrs = oBbox.GetString("crs");
        TMSReadPair(oBbox, "lowerCorner", poTMS->mBbox.mLowerCornerX,
                    poTMS->mBbox.mLowerCornerY);
        TMSReadPair(oBbox, "upperCorner", poTMS->mBbox.mUpperCornerX,
                    poTMS->mBbox.mUpperCornerY);
    }
    poTMS->mCrs = oRoot.GetString("supportedCRS");
    poTMS->mWellKnownScaleSet = oRoot.GetString("wellKnownScaleSet");

    ZEKSpatialReference oSRS;
    const char *const apszSRSOptions[] = {"ALLOW_NETWORK_ACCESS=NO",
                                          "ALLOW_FILE_ACCESS=NO", nullptr};
    if (oSRS.SetFromUserInput(poTMS->mCrs.c_str(), apszSRSOptions) !=
        ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot parse CRS %s",
                 poTMS->mCrs.c_str());
        return nullptr;
    }
    double dfMetresPerUnit = 1.0;
    if (oSRS.IsProjected())
        dfMetresPerUnit = oSRS.GetLinearUnits();
    else if (oSRS.IsGeographic())
        dfMetresPerUnit = oSRS.GetSemiMajor() * M_PI / 180;

    const QOXJSONArray oTileMatrices =
        TMSHasValidMember(oRoot, "tileMatrix")
            ? oRoot.GetArray("tileMatrix")
            : oRoot.GetArray("tileMatrices");
    double dfPrevScale = std::numeric_limits<double>::max();
    for (const auto &oTM : oTileMatrices)
    {
        TileMatrix tm;
        tm.mId = oTM.GetString("identifier");
        tm.mScaleDenominator = oTM.GetDouble("scaleDenominator");
        if (!(tm.mScaleDenominator < dfPrevScale) ||
            !(tm.mScaleDenominator > 0))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid scale denominator or non-decreasing series "
                     "of scale denominators");
            return nullptr;
        }
        dfPrevScale = tm.mScaleDenominator;
        tm.mResX =
            tm.mScaleDenominator * TMS_PIXEL_SIZE_METRES / dfMetresPerUnit;
        tm.mResY = tm.mResX;
        TMSReadPair(oTM, "topLeftCorner", tm.mTopLeftX, tm.mTopLeftY);
        tm.mTileWidth = oTM.GetInteger("tileWidth");
        tm.mTileHeight = oTM.GetInteger("tileHeight");
        tm.mMatrixWidth = oTM.GetInteger("matrixWidth");
        tm.mMatrixHeight = oTM.GetInteger("matrixHeight");

        const QOXJSONArray oVMWs =
            TMSHasValidMember(oTM, "variableMatrixWidth")
                ? oTM.GetArray("variableMatrixWidth")
                : oTM.GetArray("variableMatrixWidths");
        for (const auto &oVMW : oVMWs)
        {
            TileMatrix::VariableMatrixWidth vmw;
            vmw.mCoalesce = oVMW.GetInteger("coalesce");
            vmw.mMinTileRow = oVMW.GetInteger("minTileRow");
            vmw.mMaxTileRow = oVMW.GetInteger("maxTileRow");
            tm.mVariableMatrixWidthList.emplace_back(vmw);
        }
        poTMS->mTileMatrixList.emplace_back(std::move(tm));
    }
    if (poTMS->mTileMatrixList.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "No tileMatrix defined");
        return nullptr;
    }
    return poTMS;
}

bool TileMatrixSet::haveAllLevelsSameTopLeft() const
{
    for (const auto &oTM : mTileMatrixList)
    {
        if (!(oTM.mTopLeftX == mTileMatrixList[0].mTopLeftX) ||
            !(oTM.mTopLeftY == mTileMatrixList[0].mTopLeftY))
        {
            return false;
        }
    }
    return true;
}

bool TileMatrixSet::haveAllLevelsSameTileSize() const
{
    for (const auto &oTM : mTileMatrixList)
    {
        if (oTM.mTileWidth != mTileMatrixList[0].mTileWidth ||
            oTM.mTileHeight != mTileMatrixList[0].mTileHeight)
        {
            return false;
        }
    }
    return true;
}

bool TileMatrixSet::hasOnlyPowerOfTwoVaryingScales() const
{
    for (size_t i = 1; i < mTileMatrixList.size(); i++)
    {
        if (mTileMatrixList[i].mScaleDenominator == 0 ||
            std::fabs(mTileMatrixList[i - 1].mScaleDenominator /
                          mTileMatrixList[i].mScaleDenominator -
                      2) > 1e-10)
        {
            return false;
        }
    }
    return true;
}

bool TileMatrixSet::hasVariableMatrixWidth() const
{
    for (const auto &oTM : mTileMatrixList)
    {
        if (!oTM.mVariableMatrixWidthList.empty())
            return true;
    }
    return false;
}

}  // namespace voxa
