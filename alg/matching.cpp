// Point-feature detection and matching between two images: box-filter
// Hessian detection on a summed-area table, 64 Haar-wavelet sums per point,
// descriptor matching with a ratio test.

#include "voxa_alg.h"
#include "voxa_simplesurf.h"
#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>

/************************************************************************/
/*                          VOXAIntegralImage                           */
/************************************************************************/

VOXAIntegralImage::~VOXAIntegralImage()
{
    Free();
}

void VOXAIntegralImage::Free()
{
    if (pMatrix == nullptr)
        return;
    for (int i = 0; i < nHeight; i++)
        delete[] pMatrix[i];
    delete[] pMatrix;
    pMatrix = nullptr;
    nWidth = 0;
    nHeight = 0;
}

void VOXAIntegralImage::Build(double **padfImg, int nHeightIn, int nWidthIn)
{
    Free();
    if (padfImg == nullptr || nHeightIn <= 0 || nWidthIn <= 0)
        return;
    nHeight = nHeightIn;
    nWidth = nWidthIn;
    pMatrix = new double *[nHeight];
    for (int i = 0; i < nHeight; i++)
        pMatrix[i] = new double[nWidth];
    for (int r = 0; r < nHeight; r++)
    {
        for (int c = 0; c < nWidth; c++)
        {
            const double dfDiag = (r > 0 && c > 0) ? pMatrix[r - 1][c - 1] : 0;
            const double dfLeft = c > 0 ? pMatrix[r][c - 1] : 0;
            const double dfUp = r > 0 ? pMatrix[r - 1][c] : 0;
            pMatrix[r][c] = padfImg[r][c] - dfDiag + dfLeft + dfUp;
        }
    }
}

double VOXAIntegralImage::GetValue(int nRow, int nCol) const
{
    if (pMatrix == nullptr || nRow < 0 || nCol < 0 || nRow >= nHeight ||
        nCol >= nWidth)
        return 0;
    return pMatrix[nRow][nCol];
}

double VOXAIntegralImage::RectangleSum(int nRow, int nCol, int nWidthIn,
                                       int nHeightIn) const
{
    const int nTop = nRow > nHeight ? -1 : nRow - 1;
    const int nLeft = nCol > nWidth ? -1 : nCol - 1;
    const int nBottom = std::min(nRow + nHeightIn, nHeight) - 1;
    const int nRight = std::min(nCol + nWidthIn, nWidth) - 1;

    const double dfSum = GetValue(nBottom, nRight) + GetValue(nTop, nLeft) -
                         GetValue(nTop, nRight) - GetValue(nBottom, nLeft);
    return dfSum > 0 ? dfSum : 0;
}

double VOXAIntegralImage::HaarResponseX(int nRow, int nCol, int nSize) const
{
    return RectangleSum(nRow, nCol + nSize / 2, nSize / 2, nSize) -
           RectangleSum(nRow, nCol, nSize / 2, nSize);
}

double VOXAIntegralImage::HaarResponseY(int nRow, int nCol, int nSize) const
{
    return RectangleSum(nRow + nSize / 2, nCol, nSize, nSize / 2) -
           RectangleSum(nRow, nCol, nSize, nSize / 2);
}

/************************************************************************/
/*                           VOXAOctaveLayer                            */
/************************************************************************/

VOXAOctaveLayer::VOXAOctaveLayer(int nOctave, int nInterval)
    : octaveNum(nOctave),
      filterSize(3 * (1 << nOctave) * nInterval + 1),
      radius((3 * (1 << nOctave) * nInterval) / 2), scale(1 << nOctave)
{
}

VOXAOctaveLayer::~VOXAOctaveLayer()
{
    if (detHessians != nullptr)
    {
        for (int i = 0; i < height; i++)
            delete[] detHessians[i];
        delete[] detHessians;
    }
    if (signs != nullptr)
    {
        for (int i = 0; i < height; i++)
            delete[] signs[i];
        delete[] signs;
    }
}

void VOXAOctaveLayer::ComputeLayer(VOXAIntegralImage *poImg)
{
    width = poImg->GetWidth();
    height = poImg->GetHeight();

    // Zero-filled: cells near the border are never computed, and a zero
    // there keeps any stray read deterministic.
    detHessians = new double *[height];
    signs = new int *[height];
    for (int i = 0; i < height; i++)
    {
        detHessians[i] = new double[width]();
        signs[i] = new int[width]();
    }

    const int lobe = filterSize / 3;
    const int longPart = 2 * lobe - 1;
    const double dfNorm = 1.0 / (static_cast<double>(filterSize) * filterSize);

    // Positions up to H - R / W - R are included; the last row and column
    // of the image itself are the bound.
    const int nRowEnd = std::min(height - radius, height - 1);
    const int nColEnd = std::min(width - radius, width - 1);
    for (int r = radius; r <= nRowEnd; r++)
    {
        for (int c = radius; c <= nColEnd; c++)
        {
            const double dxx =
                (poImg->RectangleSum(r - lobe + 1, c - radius, filterSize,
                                     longPart) -
                 3 * poImg->RectangleSum(r - lobe + 1, c - (lobe - 1) / 2,
                                         lobe, longPart)) *
                dfNorm;
            const double dyy =
                (poImg->RectangleSum(r - radius, c - lobe - 1, longPart,
                                     filterSize) -
                 3 * poImg->RectangleSum(r - lobe + 1, c - lobe + 1, longPart,
                                         lobe)) *
                dfNorm;
            const double dxy =
                (poImg->RectangleSum(r + 1, c + 1, lobe, lobe) +
                 poImg->RectangleSum(r - lobe, c - lobe, lobe, lobe) -
                 poImg->RectangleSum(r - lobe, c + 1, lobe, lobe) -
                 poImg->RectangleSum(r + 1, c - lobe, lobe, lobe)) *
                dfNorm;
            detHessians[r][c] = dxx * dyy - 0.81 * dxy * dxy;
            signs[r][c] = (dxx + dyy >= 0) ? 1 : -1;
        }
    }
}

/************************************************************************/
/*                            VOXAOctaveMap                             */
/************************************************************************/

VOXAOctaveMap::VOXAOctaveMap(int nOctaveStart, int nOctaveEnd)
    : octaveStart(nOctaveStart), octaveEnd(nOctaveEnd)
{
    pMap = new VOXAOctaveLayer **[octaveEnd];
    for (int i = 0; i < octaveEnd; i++)
    {
        pMap[i] = new VOXAOctaveLayer *[INTERVALS]();
    }
    for (int oct = octaveStart; oct <= octaveEnd; oct++)
        for (int i = 1; i <= INTERVALS; i++)
            pMap[oct - 1][i - 1] = new VOXAOctaveLayer(oct, i);
}

VOXAOctaveMap::~VOXAOctaveMap()
{
    for (int oct = 0; oct < octaveEnd; oct++)
    {
        for (int i = 0; i < INTERVALS; i++)
            delete pMap[oct][i];
        delete[] pMap[oct];
    }
    delete[] pMap;
}

void VOXAOctaveMap::ComputeMap(VOXAIntegralImage *poImg)
{
    for (int oct = octaveStart; oct <= octaveEnd; oct++)
        for (int i = 1; i <= INTERVALS; i++)
            pMap[oct - 1][i - 1]->ComputeLayer(poImg);
}

bool VOXAOctaveMap::IsLocalExtremum(int row, int col, VOXAOctaveLayer *bot,
                                    VOXAOctaveLayer *mid,
                                    VOXAOctaveLayer *top, double threshold)
{
    const int R = top->radius;
    if (row <= R || col <= R || row + R >= top->height ||
        col + R >= top->width)
        return false;

    const double curPoint = mid->detHessians[row][col];
    if (curPoint < threshold)
        return false;

    for (int i = -1; i <= 1; i++)
    {
        for (int j = -1; j <= 1; j++)
        {
            if (curPoint <= top->detHessians[row + i][col + j])
                return false;
            if (curPoint <= bot->detHessians[row + i][col + j])
                return false;
            if ((i != 0 || j != 0) &&
                curPoint <= mid->detHessians[row + i][col + j])
                return false;
        }
    }
    return true;
}

/************************************************************************/
/*                          VOXAFeaturePoint                            */
/************************************************************************/

VOXAFeaturePoint::VOXAFeaturePoint()
    : nX(-1), nY(-1), nScale(-1), nRadius(-1), nSign(-1),
      padfDescriptor(new double[DESC_SIZE])
{
}

VOXAFeaturePoint::VOXAFeaturePoint(const VOXAFeaturePoint &fp)
    : nX(fp.nX), nY(fp.nY), nScale(fp.nScale), nRadius(fp.nRadius),
      nSign(fp.nSign), padfDescriptor(new double[DESC_SIZE])
{
    memcpy(padfDescriptor, fp.padfDescriptor, sizeof(double) * DESC_SIZE);
}

VOXAFeaturePoint::VOXAFeaturePoint(int nXIn, int nYIn, int nScaleIn,
                                   int nRadiusIn, int nSignIn)
    : nX(nXIn), nY(nYIn), nScale(nScaleIn), nRadius(nRadiusIn),
      nSign(nSignIn), padfDescriptor(new double[DESC_SIZE])
{
}

VOXAFeaturePoint &VOXAFeaturePoint::operator=(const VOXAFeaturePoint &point)
{
    if (this == &point)
        return *this;
    nX = point.nX;
    nY = point.nY;
    nScale = point.nScale;
    nRadius = point.nRadius;
    nSign = point.nSign;
    delete[] padfDescriptor;
    padfDescriptor = new double[DESC_SIZE];
    memcpy(padfDescriptor, point.padfDescriptor, sizeof(double) * DESC_SIZE);
    return *this;
}

double &VOXAFeaturePoint::operator[](int nIndex)
{
    if (nIndex < 0 || nIndex >= DESC_SIZE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Descriptor index is out of range");
        // Never step outside the buffer: a bad index gets the first value.
        return padfDescriptor[0];
    }
    return padfDescriptor[nIndex];
}

VOXAFeaturePoint::~VOXAFeaturePoint()
{
    delete[] padfDescriptor;
}

/************************************************************************/
/*                           VOXASimpleSURF                             */
/************************************************************************/

VOXASimpleSURF::VOXASimpleSURF(int nOctaveStart, int nOctaveEnd)
    : octaveStart(nOctaveStart), octaveEnd(nOctaveEnd),
      poOctMap(new VOXAOctaveMap(nOctaveStart, nOctaveEnd))
{
}

VOXASimpleSURF::~VOXASimpleSURF()
{
    delete poOctMap;
}

static double ValueAsDouble(const void *pBuf, VOXADataType eType, size_t i)
{
    switch (eType)
    {
        case VDT_Byte:
            return static_cast<const uint8_t *>(pBuf)[i];
        case VDT_UInt16:
            return static_cast<const uint16_t *>(pBuf)[i];
        case VDT_Int16:
            return static_cast<const int16_t *>(pBuf)[i];
        case VDT_UInt32:
            return static_cast<const uint32_t *>(pBuf)[i];
        case VDT_Int32:
            return static_cast<const int32_t *>(pBuf)[i];
        case VDT_Float32:
            return static_cast<const float *>(pBuf)[i];
        case VDT_Float64:
            return static_cast<const double *>(pBuf)[i];
        case VDT_CInt16:
            return static_cast<const int16_t *>(pBuf)[2 * i];
        case VDT_CInt32:
            return static_cast<const int32_t *>(pBuf)[2 * i];
        case VDT_CFloat32:
            return static_cast<const float *>(pBuf)[2 * i];
        case VDT_CFloat64:
            return static_cast<const double *>(pBuf)[2 * i];
        default:
            return 0.0;
    }
}

QOXErr VOXASimpleSURF::ConvertRGBToLuminosity(
    VOXARasterBand *red, VOXARasterBand *green, VOXARasterBand *blue,
    int nXSize, int nYSize, double **padfImg, int nHeight, int nWidth)
{
    if (red == nullptr || green == nullptr || blue == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Raster bands are not specified");
        return QE_Failure;
    }
    if (nXSize > red->GetXSize() || nYSize > red->GetYSize())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Red band has less size than has been requested");
        return QE_Failure;
    }
    if (padfImg == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Buffer isn't specified");
        return QE_Failure;
    }

    const double forRed = 0.21;
    const double forGreen = 0.72;
    const double forBlue = 0.07;

    VOXARasterBand *apoBands[3] = {red, green, blue};
    void *apBufs[3] = {nullptr, nullptr, nullptr};
    QOXErr eErr = QE_None;
    for (int i = 0; i < 3 && eErr == QE_None; i++)
    {
        const VOXADataType eType = apoBands[i]->GetRasterDataType();
        apBufs[i] = VUQMalloc3Verbose(VOXAGetDataTypeSizeBytes(eType),
                                      nWidth, nHeight, __FILE__, __LINE__);
        if (apBufs[i] == nullptr)
        {
            eErr = QE_Failure;
            break;
        }
        // Read into a buffer of nWidth x nHeight so that the indexing below
        // stays inside it whatever window was asked.
        eErr = apoBands[i]->RasterIO(VF_Read, 0, 0, nXSize, nYSize, apBufs[i],
                                     nWidth, nHeight, eType, 0, 0, nullptr);
    }

    if (eErr == QE_None)
    {
        for (int r = 0; r < nHeight; r++)
        {
            for (int c = 0; c < nWidth; c++)
            {
                const size_t i = static_cast<size_t>(nWidth) * r + c;
                const double dfR = ValueAsDouble(
                    apBufs[0], red->GetRasterDataType(), i);
                const double dfG = ValueAsDouble(
                    apBufs[1], green->GetRasterDataType(), i);
                const double dfB = ValueAsDouble(
                    apBufs[2], blue->GetRasterDataType(), i);
                padfImg[r][c] =
                    (dfR * forRed + dfG * forGreen + dfB * forBlue) / 255.0;
            }
        }
    }
    for (void *p : apBufs)
        VUQFree(p);
    return eErr;
}

std::vector<VOXAFeaturePoint> *
VOXASimpleSURF::ExtractFeaturePoints(VOXAIntegralImage *poImg,
                                     double dfThreshold)
{
    auto poCollection = new std::vector<VOXAFeaturePoint>();
    poOctMap->ComputeMap(poImg);

    for (int oct = octaveStart; oct <= octaveEnd; oct++)
    {
        for (int k = 0; k < VOXAOctaveMap::INTERVALS - 2; k++)
        {
            VOXAOctaveLayer *bot = poOctMap->pMap[oct - 1][k];
            VOXAOctaveLayer *mid = poOctMap->pMap[oct - 1][k + 1];
            VOXAOctaveLayer *top = poOctMap->pMap[oct - 1][k + 2];
            for (int i = 0; i < mid->height; i++)
            {
                for (int j = 0; j < mid->width; j++)
                {
                    if (VOXAOctaveMap::IsLocalExtremum(i, j, bot, mid, top,
                                                       dfThreshold))
                    {
                        VOXAFeaturePoint oFP(j, i, mid->scale, mid->radius,
                                             mid->signs[i][j]);
                        SetDescriptor(&oFP, poImg);
                        poCollection->push_back(oFP);
                    }
                }
            }
        }
    }
    return poCollection;
}

double VOXASimpleSURF::GetEuclideanDistance(VOXAFeaturePoint &firstPoint,
                                            VOXAFeaturePoint &secondPoint)
{
    double sum = 0;
    for (int i = 0; i < VOXAFeaturePoint::DESC_SIZE; i++)
    {
        const double d = firstPoint[i] - secondPoint[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

void VOXASimpleSURF::NormalizeDistances(
    std::vector<MatchedPointPairInfo> *poList)
{
    double max = 0;
    for (const auto &info : *poList)
        if (info.euclideanDist > max)
            max = info.euclideanDist;
    if (max != 0)
        for (auto &info : *poList)
            info.euclideanDist /= max;
}

void VOXASimpleSURF::SetDescriptor(VOXAFeaturePoint *poPoint,
                                   VOXAIntegralImage *poImg)
{
    const int scale = poPoint->GetScale();
    const int haarSize = 2 * scale;
    const int descSide = 4;
    const int quadStep = 5 * scale;
    const int left = poPoint->GetX() - 10 * scale;
    const int top = poPoint->GetY() - 10 * scale;

    int count = 0;
    for (int r = 0; r < descSide; r++)
    {
        for (int c = 0; c < descSide; c++)
        {
            const int qTop = top + r * quadStep;
            const int qLeft = left + c * quadStep;
            double dx = 0, dy = 0, absDx = 0, absDy = 0;
            for (int y = qTop; y <= qTop + 4 * scale; y += scale)
            {
                for (int x = qLeft; x <= qLeft + 4 * scale; x += scale)
                {
                    const int sqRow = y + scale / 2 - scale;
                    const int sqCol = x + scale / 2 - scale;
                    const double ldx =
                        poImg->HaarResponseX(sqRow, sqCol, haarSize);
                    const double ldy =
                        poImg->HaarResponseY(sqRow, sqCol, haarSize);
                    dx += ldx;
                    dy += ldy;
                    absDx += std::fabs(ldx);
                    absDy += std::fabs(ldy);
                }
            }
            (*poPoint)[count++] = dx;
            (*poPoint)[count++] = dy;
            (*poPoint)[count++] = absDx;
            (*poPoint)[count++] = absDy;
        }
    }
}

QOXErr VOXASimpleSURF::MatchFeaturePoints(
    std::vector<VOXAFeaturePoint *> *poMatchPairs,
    std::vector<VOXAFeaturePoint> *poFirstCollect,
    std::vector<VOXAFeaturePoint> *poSecondCollect, double dfThreshold)
{
    if (poMatchPairs == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Matched points collection isn't specified");
        return QE_Failure;
    }
    if (poFirstCollect == nullptr || poSecondCollect == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Feature point collections are not specified");
        return QE_Failure;
    }

    const double ratioThreshold = 0.8;

    // A: the smaller collection, scanned; B: the other, searched.
    const bool bFirstIsA = poFirstCollect->size() < poSecondCollect->size();
    std::vector<VOXAFeaturePoint> *poA =
        bFirstIsA ? poFirstCollect : poSecondCollect;
    std::vector<VOXAFeaturePoint> *poB =
        bFirstIsA ? poSecondCollect : poFirstCollect;

    std::vector<bool> abAlreadyMatched(poB->size(), false);
    std::vector<MatchedPointPairInfo> aoPairs;

    for (size_t i = 0; i < poA->size(); i++)
    {
        double bestDist = -1;
        int bestIndex = -1;
        double bestDist2 = -1;
        for (size_t j = 0; j < poB->size(); j++)
        {
            if (abAlreadyMatched[j])
                continue;
            if ((*poA)[i].GetSign() != (*poB)[j].GetSign())
                continue;
            const double curDist =
                GetEuclideanDistance((*poA)[i], (*poB)[j]);
            if (bestDist == -1 || curDist < bestDist)
            {
                bestDist = curDist;
                bestIndex = static_cast<int>(j);
            }
            if (bestDist2 < 0)
                bestDist2 = curDist;
            else if (curDist > bestDist)
                bestDist2 = std::min(bestDist2, curDist);
        }
        if (bestDist2 > 0 && bestDist >= 0 &&
            bestDist / bestDist2 < ratioThreshold)
        {
            aoPairs.push_back({static_cast<int>(i), bestIndex, bestDist});
            abAlreadyMatched[bestIndex] = true;
        }
    }

    NormalizeDistances(&aoPairs);

    for (const auto &info : aoPairs)
    {
        if (info.euclideanDist <= dfThreshold)
        {
            VOXAFeaturePoint *poPA = &(*poA)[info.ind_1];
            VOXAFeaturePoint *poPB = &(*poB)[info.ind_2];
            poMatchPairs->push_back(bFirstIsA ? poPA : poPB);
            poMatchPairs->push_back(bFirstIsA ? poPB : poPA);
        }
    }
    return QE_None;
}

/************************************************************************/
/*                        GatherFeaturePoints()                         */
/************************************************************************/

static std::vector<VOXAFeaturePoint> *
GatherFeaturePoints(VOXADataset *poDataset, const int *panBands,
                    int nOctaveStart, int nOctaveEnd, double dfThreshold)
{
    if (poDataset == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "VOXADataset isn't specified");
        return nullptr;
    }
    if (panBands == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Raster bands are not specified");
        return nullptr;
    }
    if (nOctaveStart <= 0 || nOctaveEnd < 0 || nOctaveStart > nOctaveEnd)
    {
        QOXError(QE_Failure, QOXE_Generic, "Octave numbers are invalid");
        return nullptr;
    }
    // Filter sizes grow as 2^octave: past this the sizes overflow.
    if (nOctaveEnd > 24)
    {
        QOXError(QE_Failure, QOXE_Generic, "Octave numbers are invalid");
        return nullptr;
    }
    if (dfThreshold < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Threshold have to be greater than zero");
        return nullptr;
    }

    VOXARasterBand *poRed = poDataset->GetRasterBand(panBands[0]);
    VOXARasterBand *poGreen = poDataset->GetRasterBand(panBands[1]);
    VOXARasterBand *poBlue = poDataset->GetRasterBand(panBands[2]);
    if (poRed == nullptr || poGreen == nullptr || poBlue == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Raster bands are not specified");
        return nullptr;
    }

    const int nWidth = poRed->GetXSize();
    const int nHeight = poRed->GetYSize();
    if (nWidth == 0 || nHeight == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Must have non-zero width and height.");
        return nullptr;
    }

    double **padfImg = new double *[nHeight];
    for (int i = 0; i < nHeight; ++i)
        padfImg[i] = new double[nWidth]();

    VOXASimpleSURF::ConvertRGBToLuminosity(poRed, poGreen, poBlue, nWidth,
                                           nHeight, padfImg, nHeight, nWidth);

    auto poImg = new VOXAIntegralImage();
    poImg->Build(padfImg, nHeight, nWidth);
    auto poSurf = new VOXASimpleSURF(nOctaveStart, nOctaveEnd);
    std::vector<VOXAFeaturePoint> *poCollection =
        poSurf->ExtractFeaturePoints(poImg, dfThreshold);

    delete poImg;
    delete poSurf;
    for (int i = 0; i < nHeight; ++i)
        delete[] padfImg[i];
    delete[] padfImg;
    return poCollection;
}

/************************************************************************/
/*                     VOXAComputeMatchingPoints()                      */
/************************************************************************/

VOXA_GCP *VOXAComputeMatchingPoints(VOXADatasetH hFirstImage,
                                    VOXADatasetH hSecondImage,
                                    char **papszOptions, int *pnGCPCount)
{
    *pnGCPCount = 0;

    const int nOctaveStart =
        atoi(QSLFetchNameValueDef(papszOptions, "OCTAVE_START", "2"));
    const int nOctaveEnd =
        atoi(QSLFetchNameValueDef(papszOptions, "OCTAVE_END", "2"));
    const double dfSURFThreshold =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "SURF_THRESHOLD", "0.001"));
    const double dfMatchingThreshold = QOXAtof(
        QSLFetchNameValueDef(papszOptions, "MATCHING_THRESHOLD", "0.015"));
    const bool bGeoref = QOXTestBool(
        QSLFetchNameValueDef(papszOptions, "OUTPUT_GEOREF", "NO"));

    const int anGrey[3] = {1, 1, 1};
    const int anRGB[3] = {1, 2, 3};
    const int *panFirstBands =
        VOXAGetRasterCount(hFirstImage) > 2 ? anRGB : anGrey;
    const int *panSecondBands =
        VOXAGetRasterCount(hSecondImage) > 2 ? anRGB : anGrey;

    std::vector<VOXAFeaturePoint> *poFPCollection1 = GatherFeaturePoints(
        VOXADataset::FromHandle(hFirstImage), panFirstBands, nOctaveStart,
        nOctaveEnd, dfSURFThreshold);
    if (poFPCollection1 == nullptr)
        return nullptr;
    std::vector<VOXAFeaturePoint> *poFPCollection2 = GatherFeaturePoints(
        VOXADataset::FromHandle(hSecondImage), panSecondBands, nOctaveStart,
        nOctaveEnd, dfSURFThreshold);
    if (poFPCollection2 == nullptr)
    {
        delete poFPCollection1;
        return nullptr;
    }

    std::vector<VOXAFeaturePoint *> oMatchPairs;
    if (VOXASimpleSURF::MatchFeaturePoints(&oMatchPairs, poFPCollection1,
                                           poFPCollection2,
                                           dfMatchingThreshold) != QE_None)
    {
        delete poFPCollection1;
        delete poFPCollection2;
        return nullptr;
    }

    *pnGCPCount = static_cast<int>(oMatchPairs.size()) / 2;
    VOXA_GCP *pasGCPList =
        *pnGCPCount == 0 ? nullptr
                         : static_cast<VOXA_GCP *>(
                               QOXCalloc(*pnGCPCount, sizeof(VOXA_GCP)));
    if (pasGCPList != nullptr)
    {
        VOXAInitGCPs(*pnGCPCount, pasGCPList);
        for (int i = 0; i < *pnGCPCount; i++)
        {
            VOXAFeaturePoint *poPoint1 = oMatchPairs[2 * i];
            VOXAFeaturePoint *poPoint2 = oMatchPairs[2 * i + 1];
            pasGCPList[i].dfGCPPixel = poPoint1->GetX() + 0.5;
            pasGCPList[i].dfGCPLine = poPoint1->GetY() + 0.5;
            pasGCPList[i].dfGCPX = poPoint2->GetX() + 0.5;
            pasGCPList[i].dfGCPY = poPoint2->GetY() + 0.5;
            pasGCPList[i].dfGCPZ = 0.0;
        }
    }
    else
    {
        *pnGCPCount = 0;
    }

    delete poFPCollection1;
    delete poFPCollection2;

    if (bGeoref && pasGCPList != nullptr)
    {
        double adfGT[6] = {0, 0, 0, 0, 0, 0};
        VOXAGetGeoTransform(hSecondImage, adfGT);
        for (int i = 0; i < *pnGCPCount; i++)
        {
            const double dfX = pasGCPList[i].dfGCPX;
            const double dfY = pasGCPList[i].dfGCPY;
            pasGCPList[i].dfGCPX = adfGT[0] + dfX * adfGT[1] + dfY * adfGT[2];
            pasGCPList[i].dfGCPY = adfGT[3] + dfX * adfGT[4] + dfY * adfGT[5];
        }
    }
    return pasGCPList;
}
