/*
 * zekwarpedlayer.cpp: on-the-fly reprojection of one geometry field.
 *
 * Filters go down as a coarse rectangle in the base layer's coordinates and
 * are applied exactly on the reprojected features here. Extents are carried
 * across by transforming a grid over the rectangle and refining where the
 * transformed X turns around along a row, which is how an antimeridian or
 * a pole shows up.
 */
#include "zekwarpedlayer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>

namespace
{

/* The box being grown while a rectangle is reprojected. */
struct WarpedExtentBox
{
    ZEKCoordinateTransformation *poCT;
    ZEKEnvelope *psBox;
};

/* Transformed X of one point, growing the box; 0 when the point cannot be
 * transformed (the 0 still takes part in the turn test of the caller). */
double WarpedProbePoint(WarpedExtentBox &oBox, double dfX, double dfY)
{
    int bSuccess = FALSE;
    oBox.poCT->Transform(1, &dfX, &dfY, nullptr, nullptr, &bSuccess);
    if (!bSuccess)
        return 0.0;
    oBox.psBox->Merge(dfX, dfY);
    return dfX;
}

/* Bisects between two positions of a row while the transformed X keeps
 * turning around, so the extremes of X are found. */
void WarpedRefineXTurn(WarpedExtentBox &oBox, double dfX1, double dfX2,
                       double dfY, int nDepth)
{
    const double dfXM = (dfX1 + dfX2) * 0.5;
    const double dfTX1 = WarpedProbePoint(oBox, dfX1, dfY);
    const double dfTXM = WarpedProbePoint(oBox, dfXM, dfY);
    const double dfTX2 = WarpedProbePoint(oBox, dfX2, dfY);
    if ((dfTX2 - dfTXM) * (dfTXM - dfTX1) < 0 && nDepth < 30)
    {
        WarpedRefineXTurn(oBox, dfX1, dfXM, dfY, nDepth + 1);
        WarpedRefineXTurn(oBox, dfXM, dfX2, dfY, nDepth + 1);
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKWarpedLayer::ZEKWarpedLayer(ZEKLayer *poBaseLayer, int iGeomField,
                               int bTakeOwnership,
                               ZEKCoordinateTransformation *poCT,
                               ZEKCoordinateTransformation *poReversedCT)
    : ZEKLayerDecorator(poBaseLayer, bTakeOwnership),
      m_iWarpedGeomField(iGeomField), m_poForwardCT(poCT),
      m_poInverseCT(poReversedCT)
{
    if (m_poForwardCT != nullptr)
    {
        m_poTargetSRS = const_cast<ZEKSpatialReference *>(
            m_poForwardCT->GetTargetCS());
        if (m_poTargetSRS != nullptr)
            m_poTargetSRS->Reference();
    }
}

ZEKWarpedLayer::~ZEKWarpedLayer()
{
    if (m_poWarpedDefn != nullptr)
        m_poWarpedDefn->Release();
    if (m_poTargetSRS != nullptr)
        m_poTargetSRS->Release();
    ZEKCoordinateTransformation::DestroyCT(m_poForwardCT);
    ZEKCoordinateTransformation::DestroyCT(m_poInverseCT);
}

void ZEKWarpedLayer::SetExtent(double dfXMin, double dfYMin, double dfXMax,
                               double dfYMax)
{
    m_sFixedExtent.MinX = dfXMin;
    m_sFixedExtent.MinY = dfYMin;
    m_sFixedExtent.MaxX = dfXMax;
    m_sFixedExtent.MaxY = dfYMax;
}

/* ------------------------------------------------------------------------ */
/*      Feature conversion                                                  */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKWarpedLayer::ToWarpedFeature(ZEKFeature *poSrcFeature)
{
    ZEKFeature *poFeature = new ZEKFeature(GetLayerDefn());
    poFeature->SetFrom(poSrcFeature, TRUE);
    poFeature->SetFID(poSrcFeature->GetFID());

    ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(m_iWarpedGeomField);
    if (poGeom != nullptr && poGeom->transform(m_poForwardCT) != ZEKERR_NONE)
        delete poFeature->StealGeometry(m_iWarpedGeomField);
    return poFeature;
}

ZEKFeature *ZEKWarpedLayer::ToSourceFeature(ZEKFeature *poFeature)
{
    ZEKFeature *poSrcFeature = new ZEKFeature(m_poBaseLayer->GetLayerDefn());
    poSrcFeature->SetFrom(poFeature, TRUE);
    poSrcFeature->SetFID(poFeature->GetFID());

    ZEKGeometry *poGeom = poSrcFeature->GetGeomFieldRef(m_iWarpedGeomField);
    if (poGeom == nullptr)
        return poSrcFeature;
    if (m_poInverseCT == nullptr ||
        poGeom->transform(m_poInverseCT) != ZEKERR_NONE)
    {
        delete poSrcFeature;
        return nullptr;
    }
    return poSrcFeature;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKWarpedLayer::ISetFeature(ZEKFeature *poFeature)
{
    ZEKFeature *poSrcFeature = ToSourceFeature(poFeature);
    if (poSrcFeature == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->SetFeature(poSrcFeature);
    delete poSrcFeature;
    return eErr;
}

ZEKErrorCode ZEKWarpedLayer::ICreateFeature(ZEKFeature *poFeature)
{
    ZEKFeature *poSrcFeature = ToSourceFeature(poFeature);
    if (poSrcFeature == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->CreateFeature(poSrcFeature);
    delete poSrcFeature;
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Spatial filter                                                      */
/* ------------------------------------------------------------------------ */

void ZEKWarpedLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    SetSpatialFilter(0, poGeom);
}

void ZEKWarpedLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (iGeomField < 0 || iGeomField >= GetLayerDefn()->GetGeomFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid geometry field index : %d", iGeomField);
        return;
    }

    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeom))
        ResetReading();

    if (iGeomField != m_iWarpedGeomField)
    {
        m_poBaseLayer->SetSpatialFilter(iGeomField, poGeom);
        return;
    }

    if (poGeom == nullptr || m_poInverseCT == nullptr)
    {
        m_poBaseLayer->SetSpatialFilter(iGeomField, nullptr);
        return;
    }

    ZEKEnvelope sEnvelope;
    poGeom->getEnvelope(&sEnvelope);
    if (std::isinf(sEnvelope.MinX) && std::isinf(sEnvelope.MinY) &&
        std::isinf(sEnvelope.MaxX) && std::isinf(sEnvelope.MaxY))
    {
        m_poBaseLayer->SetSpatialFilterRect(iGeomField, sEnvelope.MinX,
                                            sEnvelope.MinY, sEnvelope.MaxX,
                                            sEnvelope.MaxY);
    }
    else if (ReprojectExtent(&sEnvelope, m_poInverseCT))
    {
        m_poBaseLayer->SetSpatialFilterRect(iGeomField, sEnvelope.MinX,
                                            sEnvelope.MinY, sEnvelope.MaxX,
                                            sEnvelope.MaxY);
    }
    else
    {
        m_poBaseLayer->SetSpatialFilter(iGeomField, nullptr);
    }
}

// The rectangle forms build a polygon and come back through this layer's
// SetSpatialFilter, so that the rectangle is reprojected like any filter.
void ZEKWarpedLayer::SetSpatialFilterRect(double dfMinX, double dfMinY,
                                          double dfMaxX, double dfMaxY)
{
    ZEKLayer::SetSpatialFilterRect(dfMinX, dfMinY, dfMaxX, dfMaxY);
}

void ZEKWarpedLayer::SetSpatialFilterRect(int iGeomField, double dfMinX,
                                          double dfMinY, double dfMaxX,
                                          double dfMaxY)
{
    ZEKLayer::SetSpatialFilterRect(iGeomField, dfMinX, dfMinY, dfMaxX,
                                   dfMaxY);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKWarpedLayer::GetNextFeature()
{
    while (true)
    {
        ZEKFeature *poSrcFeature = m_poBaseLayer->GetNextFeature();
        if (poSrcFeature == nullptr)
            return nullptr;
        ZEKFeature *poFeature = ToWarpedFeature(poSrcFeature);
        delete poSrcFeature;

        if (m_poSpatialFilter == nullptr ||
            FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField)))
            return poFeature;
        delete poFeature;
    }
}

ZEKFeature *ZEKWarpedLayer::GetFeature(VIntBig nFID)
{
    ZEKFeature *poSrcFeature = m_poBaseLayer->GetFeature(nFID);
    if (poSrcFeature == nullptr)
        return nullptr;
    ZEKFeature *poFeature = ToWarpedFeature(poSrcFeature);
    delete poSrcFeature;
    return poFeature;
}

ZEKFeatureDefn *ZEKWarpedLayer::GetLayerDefn()
{
    if (m_poWarpedDefn != nullptr)
        return m_poWarpedDefn;

    m_poWarpedDefn = m_poBaseLayer->GetLayerDefn()->Clone();
    m_poWarpedDefn->Reference();
    if (m_iWarpedGeomField >= 0 &&
        m_iWarpedGeomField < m_poWarpedDefn->GetGeomFieldCount())
    {
        m_poWarpedDefn->GetGeomFieldDefn(m_iWarpedGeomField)
            ->SetSpatialRef(m_poTargetSRS);
    }
    return m_poWarpedDefn;
}

ZEKSpatialReference *ZEKWarpedLayer::GetSpatialRef()
{
    if (m_iWarpedGeomField == 0)
        return m_poTargetSRS;
    return ZEKLayer::GetSpatialRef();
}

VIntBig ZEKWarpedLayer::GetFeatureCount(int bForce)
{
    // The base layer only knows the coarse rectangle.
    if (m_poSpatialFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);
    return m_poBaseLayer->GetFeatureCount(bForce);
}

/* ------------------------------------------------------------------------ */
/*      Extent                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKWarpedLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    return GetExtent(0, psExtent, bForce);
}

ZEKErrorCode ZEKWarpedLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                       int bForce)
{
    if (iGeomField != m_iWarpedGeomField)
        return m_poBaseLayer->GetExtent(iGeomField, psExtent, bForce);

    if (m_sFixedExtent.IsInit())
    {
        *psExtent = m_sFixedExtent;
        return ZEKERR_NONE;
    }

    ZEKEnvelope sExtent;
    const ZEKErrorCode eErr =
        m_poBaseLayer->GetExtent(m_iWarpedGeomField, &sExtent, bForce);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!ReprojectExtent(&sExtent, m_poForwardCT))
        return ZEKERR_FAILURE;
    *psExtent = sExtent;
    return ZEKERR_NONE;
}

bool ZEKWarpedLayer::ReprojectExtent(ZEKEnvelope *psEnvelope,
                                     ZEKCoordinateTransformation *poCT)
{
    constexpr int nSteps = 20;
    constexpr int nPerRow = nSteps + 1;
    constexpr int nPoints = nPerRow * nPerRow;

    const double dfMinX = psEnvelope->MinX;
    const double dfMinY = psEnvelope->MinY;
    const double dfDX = (psEnvelope->MaxX - dfMinX) / nSteps;
    const double dfDY = (psEnvelope->MaxY - dfMinY) / nSteps;

    double *padfX =
        static_cast<double *>(VUQ_MALLOC_VERBOSE(nPoints * sizeof(double)));
    double *padfY =
        static_cast<double *>(VUQ_MALLOC_VERBOSE(nPoints * sizeof(double)));
    int *pabSuccess =
        static_cast<int *>(VUQ_MALLOC_VERBOSE(nPoints * sizeof(int)));
    struct Arrays
    {
        double *x;
        double *y;
        int *ok;
        ~Arrays()
        {
            VUQFree(x);
            VUQFree(y);
            VUQFree(ok);
        }
    } oArrays{padfX, padfY, pabSuccess};
    if (padfX == nullptr || padfY == nullptr || pabSuccess == nullptr)
        return false;

    for (int j = 0; j < nPerRow; j++)
    {
        for (int i = 0; i < nPerRow; i++)
        {
            padfX[j * nPerRow + i] = dfMinX + i * dfDX;
            padfY[j * nPerRow + i] = dfMinY + j * dfDY;
            pabSuccess[j * nPerRow + i] = FALSE;
        }
    }

    if (!poCT->Transform(nPoints, padfX, padfY, nullptr, nullptr, pabSuccess))
        return false;

    ZEKEnvelope sBox;
    bool bSet = false;
    WarpedExtentBox oBox{poCT, &sBox};
    for (int j = 0; j < nPerRow; j++)
    {
        int iPrev = -1;
        int iPrevPrev = -1;
        double dfPrevX = 0.0;
        double dfPrevDiff = 0.0;
        for (int i = 0; i < nPerRow; i++)
        {
            const int iPoint = j * nPerRow + i;
            if (!pabSuccess[iPoint])
                continue;
            const double dfX = padfX[iPoint];
            const double dfY = padfY[iPoint];
            if (!bSet)
            {
                sBox.MinX = sBox.MaxX = dfX;
                sBox.MinY = sBox.MaxY = dfY;
                bSet = true;
            }
            else
            {
                sBox.Merge(dfX, dfY);
            }

            if (iPrev >= 0)
            {
                const double dfDiff = dfX - dfPrevX;
                if (iPrevPrev >= 0 && dfDiff * dfPrevDiff < 0)
                {
                    WarpedRefineXTurn(oBox, dfMinX + iPrevPrev * dfDX,
                                      dfMinX + i * dfDX, dfMinY + j * dfDY,
                                      0);
                }
                dfPrevDiff = dfDiff;
            }
            iPrevPrev = iPrev;
            iPrev = i;
            dfPrevX = dfX;
        }
    }

    if (!bSet)
        return false;
    *psEnvelope = sBox;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Capabilities                                                        */
/* ------------------------------------------------------------------------ */

int ZEKWarpedLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastGetExtent") && m_sFixedExtent.IsInit())
        return TRUE;

    const int bAnswer = m_poBaseLayer->TestCapability(pszCap);
    if (EQUAL(pszCap, "FastSpatialFilter") || EQUAL(pszCap, "RandomWrite") ||
        EQUAL(pszCap, "SequentialWrite"))
        return bAnswer && m_poInverseCT != nullptr;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return bAnswer && m_poSpatialFilter == nullptr;
    return bAnswer;
}
