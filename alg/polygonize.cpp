/*
 * polygonize.cpp: every connected region of equal pixel value becomes a
 * polygon feature.
 *
 * A first pass labels the regions line by line and resolves which labels
 * belong together; a second pass labels again, identically, and feeds the
 * pixel edges between regions into one boundary builder per region. A
 * region whose boundary no longer grows is written out every eight lines,
 * so memory follows the lines, not the raster.
 */
#include "polygonize_p.h"
#include "voxa_alg.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_feature_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{

/* The boundary of one region under construction: edges of length one are
 * linked into strings, which end as closed rings. */
class RPolygon
{
  public:
    struct XY
    {
        int x;
        int y;
        bool operator<(const XY &o) const
        {
            return x < o.x || (x == o.x && y < o.y);
        }
        bool operator==(const XY &o) const
        {
            return x == o.x && y == o.y;
        }
    };
    typedef std::pair<int, int> IdPair;  // (first, second), -1 for none
    typedef std::map<XY, IdPair> Index;

    double dfPolyValue;
    int nLastLineUpdated = -1;
    std::map<int, std::vector<XY>> oMapStrings{};
    Index oMapStartStrings{};
    Index oMapEndStrings{};
    int iNextStringId = 0;

    explicit RPolygon(double dfValue) : dfPolyValue(dfValue)
    {
    }

    static int FindOtherString(const Index &oIdx, const XY &oXY, int nExcl)
    {
        const auto it = oIdx.find(oXY);
        if (it == oIdx.end())
            return -1;
        if (it->second.first != nExcl)
            return it->second.first;
        if (it->second.second != nExcl)
            return it->second.second;
        return -1;
    }

    static void AddEndpoint(Index &oIdx, const XY &oXY, int nId)
    {
        const auto it = oIdx.find(oXY);
        if (it != oIdx.end())
            it->second.second = nId;
        else
            oIdx.emplace(oXY, IdPair(nId, -1));
    }

    static void DropEndpoint(Index &oIdx, const XY &oXY, int nId)
    {
        auto it = oIdx.find(oXY);
        if (it == oIdx.end())
            return;
        if (it->second.first == nId)
        {
            it->second.first = it->second.second;
            it->second.second = -1;
            if (it->second.first == -1)
                oIdx.erase(it);
        }
        else if (it->second.second == nId)
        {
            it->second.second = -1;
        }
    }

    void AppendEdge(int x1, int y1, int x2, int y2, int nDirection)
    {
        nLastLineUpdated = std::max(y1, y2);
        const XY oStart{x1, y1};
        const XY oEnd{x2, y2};

        int nId = FindOtherString(oMapEndStrings, oStart, -1);
        if (nId >= 0)
        {
            const int nOther = FindOtherString(oMapEndStrings, oStart, nId);
            if (nOther >= 0)
            {
                /* Two strings end here: prefer the one whose last step is
                 * perpendicular to the new edge. */
                const auto &aoOther = oMapStrings[nOther];
                const XY &p = aoOther[aoOther.size() - 2];
                const XY &q = aoOther.back();
                if (x1 == x2 ? p.y == q.y : p.x == q.x)
                    nId = nOther;
            }
            auto &aoString = oMapStrings[nId];
            const XY p = aoString[aoString.size() - 2];
            const XY q = aoString.back();
            const int nLen = std::max(std::abs(p.x - q.x), std::abs(p.y - q.y));
            DropEndpoint(oMapEndStrings, q, nId);
            if (p.x - q.x == nLen * (q.x - x2) && p.y - q.y == nLen * (q.y - y2))
                aoString.back() = oEnd;
            else
                aoString.push_back(oEnd);
            AddEndpoint(oMapEndStrings, aoString.back(), nId);
        }
        else
        {
            nId = iNextStringId++;
            oMapStrings[nId] = {oStart, oEnd};
            AddEndpoint(oMapStartStrings, oStart, nId);
            AddEndpoint(oMapEndStrings, oEnd, nId);
        }

        if (nDirection == 1)
        {
            const int nOther = FindOtherString(oMapEndStrings, oEnd, nId);
            if (nOther >= 0)
                JoinStrings(nId, nOther, -1);
        }
    }

    void JoinStrings(int nBase, int nAppended, int nDirection)
    {
        auto &aoBase = oMapStrings[nBase];
        auto &aoApp = oMapStrings[nAppended];
        const size_t n = aoApp.size();
        DropEndpoint(oMapEndStrings, aoBase.back(), nBase);
        aoBase.reserve(aoBase.size() + n - 1);
        if (nDirection == 1)
        {
            for (size_t i = 1; i < n; ++i)
                aoBase.push_back(aoApp[i]);
        }
        else
        {
            for (size_t i = n - 1; i-- > 0;)
                aoBase.push_back(aoApp[i]);
        }
        DropEndpoint(oMapStartStrings, aoApp.front(), nAppended);
        DropEndpoint(oMapEndStrings, aoApp.back(), nAppended);
        oMapStrings.erase(nAppended);
        AddEndpoint(oMapEndStrings, aoBase.back(), nBase);
    }

    void LinkStrings()
    {
        for (auto it = oMapStrings.begin(); it != oMapStrings.end(); ++it)
        {
            const int nId = it->first;
            while (true)
            {
                const XY oLast = it->second.back();
                int nOther = FindOtherString(oMapStartStrings, oLast, nId);
                if (nOther >= 0)
                {
                    JoinStrings(nId, nOther, 1);
                    continue;
                }
                nOther = FindOtherString(oMapEndStrings, oLast, nId);
                if (nOther >= 0)
                {
                    JoinStrings(nId, nOther, -1);
                    continue;
                }
                break;
            }
        }
    }

    /* For debugging. */
    void Print() const
    {
        char szLine[128];
        QOXsnprintf(szLine, sizeof(szLine),
                    "RPolygon: Value=%g, LastLineUpdated=%d\n", dfPolyValue,
                    nLastLineUpdated);
        fputs(szLine, stdout);
        for (const auto &oPair : oMapStrings)
        {
            QOXsnprintf(szLine, sizeof(szLine), "  String %lld:\n",
                        static_cast<long long>(oPair.first));
            fputs(szLine, stdout);
            for (const auto &oXY : oPair.second)
            {
                QOXsnprintf(szLine, sizeof(szLine), "    (%d,%d)\n", oXY.x,
                            oXY.y);
                fputs(szLine, stdout);
            }
        }
    }
};

QOXErr WriteRegionFeature(ZEKLayerH hLayer, int iPixValField,
                          RPolygon &oPoly, const double *gt)
{
    oPoly.LinkStrings();
    ZEKGeometryH hPolygon = ZEK_G_CreateGeometry(wkbPolygon);
    for (const auto &oPair : oPoly.oMapStrings)
    {
        ZEKGeometryH hRing = ZEK_G_CreateGeometry(wkbLinearRing);
        int i = 0;
        for (const auto &oXY : oPair.second)
        {
            const double x = oXY.x;
            const double y = oXY.y;
            ZEK_G_SetPoint_2D(hRing, i++, x * gt[1] + gt[0] + y * gt[2],
                              x * gt[4] + gt[3] + y * gt[5]);
        }
        ZEK_G_AddGeometryDirectly(hPolygon, hRing);
    }
    ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
    ZEK_F_SetGeometryDirectly(hFeat, hPolygon);
    if (iPixValField >= 0)
        ZEK_F_SetFieldDouble(hFeat, iPixValField, oPoly.dfPolyValue);
    const ZEKErrorCode eErr = ZEK_L_CreateFeature(hLayer, hFeat);
    ZEK_F_Destroy(hFeat);
    return eErr == ZEKERR_NONE ? QE_None : QE_Failure;
}

template <class DataType>
QOXErr ApplyMaskLine(VOXARasterBandH hMaskBand, uint8_t *pabyMaskLine,
                     int iY, int nXSize, DataType *panValues)
{
    const QOXErr eErr = VOXARasterIO(hMaskBand, VF_Read, 0, iY, nXSize, 1,
                                     pabyMaskLine, nXSize, 1, VDT_Byte, 0, 0);
    if (eErr != QE_None)
        return eErr;
    for (int i = 0; i < nXSize; ++i)
        if (pabyMaskLine[i] == 0)
            panValues[i] =
                static_cast<DataType>(VOXA_POLYGONIZE_MASKED_MARKER);
    return QE_None;
}

typedef std::vector<std::unique_ptr<RPolygon>> RegionTable;

template <class DataType>
void AddPixelEdges(const int *panThisLineId, const int *panLastLineId,
                   const int *panIdMap, const DataType *panValues,
                   RegionTable &oRegions, int k, int y)
{
    const auto Final = [panIdMap](int nId)
    { return nId == -1 ? -1 : panIdMap[nId]; };
    const int t = Final(panThisLineId[k]);
    const int r = Final(panThisLineId[k + 1]);
    const int a = Final(panLastLineId[k]);
    const auto Region = [&oRegions, panValues](int nId) -> RPolygon &
    {
        if (!oRegions[nId])
            oRegions[nId].reset(
                new RPolygon(static_cast<double>(panValues[nId])));
        return *oRegions[nId];
    };
    if (t != a)
    {
        if (t != -1)
            Region(t).AppendEdge(k - 1, y, k, y, 1);
        if (a != -1)
            Region(a).AppendEdge(k - 1, y, k, y, 0);
    }
    if (t != r)
    {
        if (t != -1)
            Region(t).AppendEdge(k, y, k, y + 1, 1);
        if (r != -1)
            Region(r).AppendEdge(k, y, k, y + 1, 0);
    }
}

template <class DataType, class EqualityTest>
QOXErr PolygonizeImpl(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                      ZEKLayerH hOutLayer, int iPixValField,
                      QSLConstList papszOptions,
                      VOXAProgressCallback pfnProgress, void *pProgressArg,
                      VOXADataType eDT)
{
    VALIDATE_POINTER1(hSrcBand, "VOXAPolygonize", QE_Failure);
    VALIDATE_POINTER1(hOutLayer, "VOXAPolygonize", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nConnectedness =
        QSLFetchNameValue(papszOptions, "8CONNECTED") != nullptr ? 8 : 4;
    if (!ZEK_L_TestCapability(hOutLayer, "SequentialWrite"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Output feature layer does not appear to support creation "
                 "of features in VOXAPolygonize().");
        return QE_Failure;
    }

    const int nXSize = VOXAGetRasterBandXSize(hSrcBand);
    const int nYSize = VOXAGetRasterBandYSize(hSrcBand);
    const size_t nLine = static_cast<size_t>(nXSize) + 2;
    std::vector<DataType> anLastValues, anThisValues;
    std::vector<int> anLastIds, anThisIds;
    std::vector<uint8_t> abyMask;
    try
    {
        anLastValues.resize(nLine);
        anThisValues.resize(nLine);
        anLastIds.resize(nLine);
        anThisIds.resize(nLine);
        if (hMaskBand != nullptr)
            abyMask.resize(static_cast<size_t>(nXSize));
    }
    catch (const std::exception &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "VOXAPolygonize(): out of memory allocating line buffers");
        return QE_Failure;
    }

    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    bool bGotGT = false;
    const char *pszGeoref =
        QSLFetchNameValue(papszOptions, "DATASET_FOR_GEOREF");
    if (pszGeoref != nullptr)
    {
        VOXADatasetH hGeorefDS = VOXAOpen(pszGeoref, VA_ReadOnly);
        if (hGeorefDS != nullptr)
        {
            bGotGT = VOXAGetGeoTransform(hGeorefDS, adfGT) == QE_None;
            VOXAClose(hGeorefDS);
        }
    }
    else
    {
        VOXADatasetH hSrcDS = VOXAGetBandDataset(hSrcBand);
        if (hSrcDS != nullptr)
            bGotGT = VOXAGetGeoTransform(hSrcDS, adfGT) == QE_None;
    }
    if (!bGotGT)
    {
        const double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
        memcpy(adfGT, adfIdentity, sizeof(adfGT));
    }

    const auto ReadLine = [&](int iY, DataType *panValues)
    {
        QOXErr eErr = VOXARasterIO(hSrcBand, VF_Read, 0, iY, nXSize, 1,
                                   panValues, nXSize, 1, eDT, 0, 0);
        if (eErr == QE_None && hMaskBand != nullptr)
            eErr = ApplyMaskLine(hMaskBand, abyMask.data(), iY, nXSize,
                                 panValues);
        return eErr;
    };

    /* First pass: which provisional labels form one region. */
    VOXARasterPolygonEnumeratorT<DataType, EqualityTest> oFirstEnum(
        nConnectedness);
    QOXErr eErr = QE_None;
    for (int iY = 0; eErr == QE_None && iY < nYSize; ++iY)
    {
        eErr = ReadLine(iY, anThisValues.data());
        if (eErr != QE_None)
            break;
        if (iY == 0)
            oFirstEnum.LabelLine(nullptr, anThisValues.data(), nullptr,
                                 anThisIds.data(), nXSize);
        else
            oFirstEnum.LabelLine(anLastValues.data(), anThisValues.data(),
                                 anLastIds.data(), anThisIds.data(), nXSize);
        std::swap(anLastValues, anThisValues);
        std::swap(anLastIds, anThisIds);
        if (!pfnProgress(0.10 * (iY + 1) / static_cast<double>(nYSize), "",
                         pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }

    oFirstEnum.ResolveMerges();

    /* Second pass: the edges between regions, with a border of -1 around
     * each id line. */
    std::fill(anThisIds.begin(), anThisIds.end(), -1);
    std::fill(anLastIds.begin(), anLastIds.end(), -1);
    VOXARasterPolygonEnumeratorT<DataType, EqualityTest> oSecondEnum(
        nConnectedness);
    RegionTable oRegions;
    if (eErr == QE_None)
    {
        try
        {
            oRegions.resize(static_cast<size_t>(oFirstEnum.nNextPolygonId));
        }
        catch (const std::exception &)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "VOXAPolygonize(): out of memory allocating the region "
                     "table");
            eErr = QE_Failure;
        }
    }

    for (int iY = 0; eErr == QE_None && iY <= nYSize; ++iY)
    {
        if (iY < nYSize)
        {
            eErr = ReadLine(iY, anThisValues.data());
            if (eErr != QE_None)
                break;
            if (iY == 0)
                oSecondEnum.LabelLine(nullptr, anThisValues.data(), nullptr,
                                      anThisIds.data() + 1, nXSize);
            else
                oSecondEnum.LabelLine(anLastValues.data(),
                                      anThisValues.data(),
                                      anLastIds.data() + 1,
                                      anThisIds.data() + 1, nXSize);
        }
        else
        {
            std::fill(anThisIds.begin(), anThisIds.end(), -1);
        }

        for (int k = 0; k <= nXSize; ++k)
            AddPixelEdges(anThisIds.data(), anLastIds.data(),
                          oFirstEnum.panPolyIdMap, oFirstEnum.panPolyValue,
                          oRegions, k, iY);

        /* Regions untouched by the last two lines are complete. */
        if (iY % 8 == 7)
        {
            for (int iId = 0;
                 eErr == QE_None && iId < oSecondEnum.nNextPolygonId; ++iId)
            {
                if (oRegions[iId] && oRegions[iId]->nLastLineUpdated < iY - 1)
                {
                    eErr = WriteRegionFeature(hOutLayer, iPixValField,
                                              *oRegions[iId], adfGT);
                    oRegions[iId].reset();
                }
            }
        }

        std::swap(anLastValues, anThisValues);
        std::swap(anLastIds, anThisIds);
        if (eErr == QE_None &&
            !pfnProgress(std::min(1.0, 0.10 + 0.90 * (iY + 1) /
                                               static_cast<double>(nYSize)),
                         "", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }

    for (size_t iId = 0; eErr == QE_None && iId < oRegions.size(); ++iId)
    {
        if (oRegions[iId])
        {
            eErr = WriteRegionFeature(hOutLayer, iPixValField, *oRegions[iId],
                                      adfGT);
            oRegions[iId].reset();
        }
    }
    return eErr;
}

}  // namespace

QOXErr VOXAPolygonize(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                      ZEKLayerH hOutLayer, int iPixValField,
                      QSLConstList papszOptions,
                      VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    try
    {
        return PolygonizeImpl<int64_t, IntEqualityTest>(
            hSrcBand, hMaskBand, hOutLayer, iPixValField, papszOptions,
            pfnProgress, pProgressArg, VDT_Int64);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}

QOXErr VOXAFPolygonize(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                       ZEKLayerH hOutLayer, int iPixValField,
                       QSLConstList papszOptions,
                       VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    try
    {
        return PolygonizeImpl<float, FloatEqualityTest>(
            hSrcBand, hMaskBand, hOutLayer, iPixValField, papszOptions,
            pfnProgress, pProgressArg, VDT_Float32);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}
