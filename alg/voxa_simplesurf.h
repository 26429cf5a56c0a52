/* Point-feature detection (box-filter Hessian, Haar-wavelet descriptors) and
 * descriptor matching between two images. */
#ifndef VOXA_SIMPLESURF_H_INCLUDED
#define VOXA_SIMPLESURF_H_INCLUDED

#include "voxa_priv.h"

#include <vector>

/* Summed-area table: entry (r, c) is the sum of rows 0..r, columns 0..c. */
class VOXAIntegralImage
{
  public:
    VOXAIntegralImage() = default;
    virtual ~VOXAIntegralImage();
    VOXAIntegralImage(const VOXAIntegralImage &) = delete;
    VOXAIntegralImage &operator=(const VOXAIntegralImage &) = delete;

    void Build(double **padfImg, int nHeight, int nWidth);
    double GetValue(int nRow, int nCol) const;
    int GetWidth() const
    {
        return nWidth;
    }
    int GetHeight() const
    {
        return nHeight;
    }
    double RectangleSum(int nRow, int nCol, int nWidth, int nHeight) const;
    double HaarResponseX(int nRow, int nCol, int nSize) const;
    double HaarResponseY(int nRow, int nCol, int nSize) const;

  private:
    double **pMatrix = nullptr;
    int nWidth = 0;
    int nHeight = 0;
    void Free();
};

/* One box-filter scale of an octave. */
class VOXAOctaveLayer
{
  public:
    VOXAOctaveLayer(int nOctave, int nInterval);
    virtual ~VOXAOctaveLayer();
    VOXAOctaveLayer(const VOXAOctaveLayer &) = delete;
    VOXAOctaveLayer &operator=(const VOXAOctaveLayer &) = delete;

    void ComputeLayer(VOXAIntegralImage *poImg);

    int octaveNum = 0;
    int filterSize = 0;
    int radius = 0;
    int scale = 0;
    int width = 0;
    int height = 0;
    double **detHessians = nullptr;
    int **signs = nullptr;
};

class VOXAOctaveMap
{
  public:
    VOXAOctaveMap(int nOctaveStart, int nOctaveEnd);
    virtual ~VOXAOctaveMap();
    VOXAOctaveMap(const VOXAOctaveMap &) = delete;
    VOXAOctaveMap &operator=(const VOXAOctaveMap &) = delete;

    void ComputeMap(VOXAIntegralImage *poImg);
    static bool IsLocalExtremum(int nRow, int nCol, VOXAOctaveLayer *bot,
                                VOXAOctaveLayer *mid, VOXAOctaveLayer *top,
                                double dfThreshold);

    VOXAOctaveLayer ***pMap = nullptr;
    static const int INTERVALS = 4;
    int octaveStart = 0;
    int octaveEnd = 0;
};

class VOXAFeaturePoint
{
  public:
    VOXAFeaturePoint();
    VOXAFeaturePoint(const VOXAFeaturePoint &fp);
    VOXAFeaturePoint(int nX, int nY, int nScale, int nRadius, int nSign);
    virtual ~VOXAFeaturePoint();
    VOXAFeaturePoint &operator=(const VOXAFeaturePoint &point);

    double &operator[](int nIndex);

    static const int DESC_SIZE = 64;

    int GetX() const
    {
        return nX;
    }
    void SetX(int nNewX)
    {
        nX = nNewX;
    }
    int GetY() const
    {
        return nY;
    }
    void SetY(int nNewY)
    {
        nY = nNewY;
    }
    int GetScale() const
    {
        return nScale;
    }
    void SetScale(int nNewScale)
    {
        nScale = nNewScale;
    }
    int GetRadius() const
    {
        return nRadius;
    }
    void SetRadius(int nNewRadius)
    {
        nRadius = nNewRadius;
    }
    int GetSign() const
    {
        return nSign;
    }
    void SetSign(int nNewSign)
    {
        nSign = nNewSign;
    }

  private:
    int nX;
    int nY;
    int nScale;
    int nRadius;
    int nSign;
    double *padfDescriptor;
};

class VOXASimpleSURF
{
  public:
    VOXASimpleSURF(int nOctaveStart, int nOctaveEnd);
    virtual ~VOXASimpleSURF();
    VOXASimpleSURF(const VOXASimpleSURF &) = delete;
    VOXASimpleSURF &operator=(const VOXASimpleSURF &) = delete;

    /* Rows receive (0.21 R + 0.72 G + 0.07 B) / 255. */
    static QOXErr ConvertRGBToLuminosity(VOXARasterBand *red,
                                         VOXARasterBand *green,
                                         VOXARasterBand *blue, int nXSize,
                                         int nYSize, double **padfImg,
                                         int nHeight, int nWidth);

    /* A new collection owned by the caller. */
    std::vector<VOXAFeaturePoint> *
    ExtractFeaturePoints(VOXAIntegralImage *poImg, double dfThreshold);

    static QOXErr MatchFeaturePoints(
        std::vector<VOXAFeaturePoint *> *poMatchPairs,
        std::vector<VOXAFeaturePoint> *poFirstCollect,
        std::vector<VOXAFeaturePoint> *poSecondCollect,
        double dfThreshold);

    static double GetEuclideanDistance(VOXAFeaturePoint &firstPoint,
                                       VOXAFeaturePoint &secondPoint);

    struct MatchedPointPairInfo
    {
        int ind_1;
        int ind_2;
        double euclideanDist;
    };
    static void NormalizeDistances(std::vector<MatchedPointPairInfo> *poList);

    static void SetDescriptor(VOXAFeaturePoint *poPoint,
                              VOXAIntegralImage *poImg);

  private:
    int octaveStart;
    int octaveEnd;
    VOXAOctaveMap *poOctMap;
};

#endif /* VOXA_SIMPLESURF_H_INCLUDED */
