/*
 * zekct_bounds.cpp: transformation of a bounding box. The box outline is
 * densified into a closed ring and transformed; a pole inside the box and
 * a geographic result crossing the antimeridian are recognised so that the
 * output box covers what the input box covers.
 */
#include "zekct_p.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"

namespace
{

constexpr double ZEK_INF = std::numeric_limits<double>::infinity();

/* Index of the valid value that precedes i in the closed ring, or i when
 * it is the only one. */
int ZEKPreviousValid(const double *padfValues, int nCount, int i)
{
    int j = i;
    do
    {
        j = j == 0 ? nCount - 1 : j - 1;
    } while (j != i && std::isinf(padfValues[j]));
    return j;
}

/* Whether the geographic CRS has degrees as its angular unit. */
bool ZEKIsDegreeCRS(const ZEKSpatialReference *poSRS)
{
    return poSRS->IsGeographic() &&
           std::fabs(poSRS->GetAngularUnits(nullptr) -
                     QOXAtof("0.0174532925199433")) < 1e-8;
}

/* Whether the data of a geographic CRS put the longitude first. */
bool ZEKIsLongitudeFirst(const ZEKSpatialReference *poSRS)
{
    if (!poSRS->IsGeographic())
        return false;
    const std::vector<int> &mapping = poSRS->GetDataAxisToSRSAxisMapping();
    if (mapping.empty())
        return false;
    ZEKAxisOrientation eOrientation = ZAO_Other;
    poSRS->GetAxis(nullptr, 0, &eOrientation);
    return (mapping[0] == 1 && eOrientation == ZAO_East) ||
           (mapping[0] == 2 && eOrientation != ZAO_East);
}

}  // namespace

double ZEKMinOfValid(const double *padfValues, int nCount)
{
    double dfMin = ZEK_INF;
    for (int i = 0; i < nCount; i++)
    {
        if (padfValues[i] < dfMin)
            dfMin = padfValues[i];
    }
    return dfMin;
}

double ZEKMaxOfValid(const double *padfValues, int nCount)
{
    double dfMax = -ZEK_INF;
    bool bFound = false;
    for (int i = 0; i < nCount; i++)
    {
        if (padfValues[i] != ZEK_INF && (!bFound || padfValues[i] > dfMax))
        {
            dfMax = padfValues[i];
            bFound = true;
        }
    }
    return bFound ? dfMax : ZEK_INF;
}

double ZEKMinAcrossAntimeridian(const double *padfValues, int nCount)
{
    if (nCount <= 0)
        return ZEK_INF;
    double dfMin = ZEK_INF;
    double dfPositiveMin = ZEK_INF;
    int nCrossings = 0;
    bool bPositiveSide = false;
    for (int i = 0; i < nCount; i++)
    {
        const double dfValue = padfValues[i];
        if (std::isinf(dfValue))
            continue;
        const int iPrev = ZEKPreviousValid(padfValues, nCount, i);
        const double dfDelta = iPrev == i ? 0.0 : padfValues[iPrev] - dfValue;
        if (dfDelta >= 200 && !std::isinf(dfDelta))
        {
            // From +180 to -180.
            if (nCrossings == 0)
                dfPositiveMin = dfMin;
            nCrossings++;
            bPositiveSide = false;
        }
        else if (dfDelta <= -200)
        {
            // From -180 to +180.
            if (nCrossings == 0)
                dfPositiveMin = dfValue;
            nCrossings++;
            bPositiveSide = true;
        }
        if (bPositiveSide && dfValue < dfPositiveMin)
            dfPositiveMin = dfValue;
        if (dfValue < dfMin)
            dfMin = dfValue;
    }
    if (nCrossings == 2)
        return dfPositiveMin;
    if (nCrossings == 4)
        return -180.0;  // the ring goes around the globe
    return dfMin;
}

double ZEKMaxAcrossAntimeridian(const double *padfValues, int nCount)
{
    if (nCount <= 0)
        return -ZEK_INF;
    double dfMax = -ZEK_INF;
    double dfNegativeMax = -ZEK_INF;
    int nCrossings = 0;
    bool bNegativeSide = false;
    for (int i = 0; i < nCount; i++)
    {
        const double dfValue = padfValues[i];
        if (std::isinf(dfValue))
            continue;
        const int iPrev = ZEKPreviousValid(padfValues, nCount, i);
        const double dfDelta = iPrev == i ? 0.0 : padfValues[iPrev] - dfValue;
        if (dfDelta >= 200 && !std::isinf(dfDelta))
        {
            // From +180 to -180.
            if (nCrossings == 0)
                dfNegativeMax = dfValue;
            nCrossings++;
            bNegativeSide = true;
        }
        else if (dfDelta <= -200)
        {
            // From -180 to +180.
            if (nCrossings == 0)
                dfNegativeMax = dfMax;
            nCrossings++;
            bNegativeSide = false;
        }
        if (bNegativeSide && (dfValue > dfNegativeMax || std::isinf(dfNegativeMax)))
            dfNegativeMax = dfValue;
        if (dfValue > dfMax || std::isinf(dfMax))
            dfMax = dfValue;
    }
    if (nCrossings == 2)
        return dfNegativeMax;
    if (nCrossings == 4)
        return 180.0;
    return dfMax;
}

bool ZEKProjCT::FindPolesInSource(bool bOutputLongitudeFirst,
                                  double adfNorth[2], double adfSouth[2]) const
{
    // A trial of the inverse: deleted here, not handed to the pool.
    std::unique_ptr<ZEKCoordinateTransformation> poInverse(GetInverse());
    if (!poInverse)
        return false;
    double adfX[2] = {bOutputLongitudeFirst ? 0.0 : 90.0,
                      bOutputLongitudeFirst ? 0.0 : -90.0};
    double adfY[2] = {bOutputLongitudeFirst ? 90.0 : 0.0,
                      bOutputLongitudeFirst ? -90.0 : 0.0};
    // One call per pole: where several operations are candidates, the
    // choice looks at every point of a call.
    poInverse->TransformWithErrorCodes(1, &adfX[0], &adfY[0], nullptr,
                                       nullptr, nullptr);
    poInverse->TransformWithErrorCodes(1, &adfX[1], &adfY[1], nullptr,
                                       nullptr, nullptr);
    adfNorth[0] = adfX[0];
    adfNorth[1] = adfY[0];
    adfSouth[0] = adfX[1];
    adfSouth[1] = adfY[1];
    return true;
}

int ZEKProjCT::TransformBounds(double xmin, double ymin, double xmax,
                               double ymax, double *out_xmin, double *out_ymin,
                               double *out_xmax, double *out_ymax,
                               int densify_pts)
{
    if (m_bNoTransform)
    {
        *out_xmin = xmin;
        *out_ymin = ymin;
        *out_xmax = xmax;
        *out_ymax = ymax;
        return 1;
    }

    *out_xmin = ZEK_INF;
    *out_ymin = ZEK_INF;
    *out_xmax = ZEK_INF;
    *out_ymax = ZEK_INF;

    if (densify_pts < 0 || densify_pts > 10000)
    {
        QOXError(QE_Failure, QOXE_Generic, "densify_pts must be between 0-10000.");
        return 0;
    }
    if (m_poSRSSource == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "missing source SRS.");
        return 0;
    }
    if (m_poSRSTarget == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "missing target SRS.");
        return 0;
    }

    // The references are the transformation's own copies and never
    // change.
    BoundsFacts &oFacts = m_oBoundsFacts;
    if (!oFacts.bKnown)
    {
        oFacts.bDegreeInput = ZEKIsDegreeCRS(m_poSRSSource);
        oFacts.bDegreeOutput = ZEKIsDegreeCRS(m_poSRSTarget);
        oFacts.bInputLonFirst = ZEKIsLongitudeFirst(m_poSRSSource);
        oFacts.bOutputLonFirst = ZEKIsLongitudeFirst(m_poSRSTarget);
        oFacts.bKnown = true;
    }
    const bool bDegreeInput = oFacts.bDegreeInput;
    const bool bDegreeOutput = oFacts.bDegreeOutput;
    const bool bInputLonFirst = oFacts.bInputLonFirst;
    const bool bOutputLonFirst = oFacts.bOutputLonFirst;

    if (bDegreeOutput && densify_pts < 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "densify_pts must be at least 2 if the output is geograpic.");
        return 0;
    }

    const int nSideSize = densify_pts + 1;
    const int nRingSize = 4 * nSideSize;
    std::vector<double> adfX;
    std::vector<double> adfY;
    try
    {
        adfX.resize(nRingSize);
        adfY.resize(nRingSize);
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return 0;
    }

    bool bNorthPoleInside = false;
    bool bSouthPoleInside = false;
    if (bDegreeOutput)
    {
        // The inverse reads this option when it is made.
        const bool bCheckWithInvertProj =
            QOXTestBool(QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO"));
        double adfNorth[2] = {ZEK_INF, ZEK_INF};
        double adfSouth[2] = {ZEK_INF, ZEK_INF};
        if (oFacts.bPolesKnown &&
            oFacts.bPolesCheckWithInvertProj == bCheckWithInvertProj)
        {
            adfNorth[0] = oFacts.adfNorthPole[0];
            adfNorth[1] = oFacts.adfNorthPole[1];
            adfSouth[0] = oFacts.adfSouthPole[0];
            adfSouth[1] = oFacts.adfSouthPole[1];
        }
        else if (FindPolesInSource(bOutputLonFirst, adfNorth, adfSouth) &&
                 std::isfinite(adfNorth[0]) && std::isfinite(adfNorth[1]) &&
                 std::isfinite(adfSouth[0]) && std::isfinite(adfSouth[1]))
        {
            oFacts.bPolesKnown = true;
            oFacts.bPolesCheckWithInvertProj = bCheckWithInvertProj;
            oFacts.adfNorthPole[0] = adfNorth[0];
            oFacts.adfNorthPole[1] = adfNorth[1];
            oFacts.adfSouthPole[0] = adfSouth[0];
            oFacts.adfSouthPole[1] = adfSouth[1];
        }
        // Strictly inside the source box.
        bNorthPoleInside = xmin < adfNorth[0] && adfNorth[0] < xmax &&
                           ymin < adfNorth[1] && adfNorth[1] < ymax;
        bSouthPoleInside = xmin < adfSouth[0] && adfSouth[0] < xmax &&
                           ymin < adfSouth[1] && adfSouth[1] < ymax;
    }

    double dfStepX;
    if (bDegreeInput && xmin > xmax)
    {
        if (!bInputLonFirst)
        {
            QOXError(QE_Failure, QOXE_Generic, "latitude max < latitude min.");
            return 0;
        }
        // A box that crosses the antimeridian.
        dfStepX = (xmax - xmin + 360.0) / nSideSize;
    }
    else
    {
        dfStepX = (xmax - xmin) / nSideSize;
    }
    double dfStepY;
    if (bDegreeInput && ymin > ymax)
    {
        if (bInputLonFirst)
        {
            QOXError(QE_Failure, QOXE_Generic, "latitude max < latitude min.");
            return 0;
        }
        dfStepY = (ymax - ymin + 360.0) / nSideSize;
    }
    else
    {
        dfStepY = (ymax - ymin) / nSideSize;
    }

    // Clockwise from the upper left corner.
    for (int i = 0; i < nSideSize; i++)
    {
        adfX[i] = xmin;
        adfY[i] = ymax - i * dfStepY;
        adfX[nSideSize + i] = xmin + i * dfStepX;
        adfY[nSideSize + i] = ymin;
        adfX[2 * nSideSize + i] = xmax;
        adfY[2 * nSideSize + i] = ymin + i * dfStepY;
        adfX[3 * nSideSize + i] = xmax - i * dfStepX;
        adfY[3 * nSideSize + i] = ymax;
    }

    TransformWithErrorCodes(nRingSize, adfX.data(), adfY.data(), nullptr,
                            nullptr, nullptr);

    const double *padfX = adfX.data();
    const double *padfY = adfY.data();
    if (!bDegreeOutput)
    {
        *out_xmin = ZEKMinOfValid(padfX, nRingSize);
        *out_xmax = ZEKMaxOfValid(padfX, nRingSize);
        *out_ymin = ZEKMinOfValid(padfY, nRingSize);
        *out_ymax = ZEKMaxOfValid(padfY, nRingSize);
    }
    else if (bNorthPoleInside)
    {
        if (bOutputLonFirst)
        {
            *out_xmin = -180.0;
            *out_ymin = ZEKMinOfValid(padfY, nRingSize);
            *out_xmax = 180.0;
            *out_ymax = 90.0;
        }
        else
        {
            *out_xmin = ZEKMinOfValid(padfX, nRingSize);
            *out_ymin = -180.0;
            *out_xmax = 90.0;
            *out_ymax = 180.0;
        }
    }
    else if (bSouthPoleInside)
    {
        if (bOutputLonFirst)
        {
            *out_xmin = -180.0;
            *out_ymin = -90.0;
            *out_xmax = 180.0;
            *out_ymax = ZEKMaxOfValid(padfY, nRingSize);
        }
        else
        {
            *out_xmin = -90.0;
            *out_ymin = -180.0;
            *out_xmax = ZEKMaxOfValid(padfX, nRingSize);
            *out_ymax = 180.0;
        }
    }
    else if (bOutputLonFirst)
    {
        *out_xmin = ZEKMinAcrossAntimeridian(padfX, nRingSize);
        *out_xmax = ZEKMaxAcrossAntimeridian(padfX, nRingSize);
        *out_ymin = ZEKMinOfValid(padfY, nRingSize);
        *out_ymax = ZEKMaxOfValid(padfY, nRingSize);
    }
    else
    {
        *out_xmin = ZEKMinOfValid(padfX, nRingSize);
        *out_xmax = ZEKMaxOfValid(padfX, nRingSize);
        *out_ymin = ZEKMinAcrossAntimeridian(padfY, nRingSize);
        *out_ymax = ZEKMaxAcrossAntimeridian(padfY, nRingSize);
    }
    return 1;
}
