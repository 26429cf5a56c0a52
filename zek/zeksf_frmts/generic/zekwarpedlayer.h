/*
 * zekwarpedlayer.h: a layer that shows one geometry field of another layer
 * in a different spatial reference.
 *
 * Features read are transformed forward, features written are transformed
 * back before they reach the base layer; spatial filters and extents cross
 * in the right direction. Without a reverse transformation the layer is
 * read-only and filters on the reprojected field are applied here only.
 */
#ifndef ZEKWARPEDLAYER_H_INCLUDED
#define ZEKWARPEDLAYER_H_INCLUDED

#include "zeklayerdecorator.h"
#include "zek_spatialref.h"

class QOX_DLL ZEKWarpedLayer : public ZEKLayerDecorator
{
    ZEKFeatureDefn *m_poWarpedDefn = nullptr;
    int m_iWarpedGeomField;
    ZEKCoordinateTransformation *m_poForwardCT;
    ZEKCoordinateTransformation *m_poInverseCT;
    ZEKSpatialReference *m_poTargetSRS = nullptr;
    ZEKEnvelope m_sFixedExtent{};

    ZEKFeature *ToWarpedFeature(ZEKFeature *poSrcFeature);
    ZEKFeature *ToSourceFeature(ZEKFeature *poFeature);

    /** Replaces the rectangle by one covering the image of the whole
     * rectangle, following turns of X along rows (wrap-arounds); false when
     * nothing could be transformed. */
    static bool ReprojectExtent(ZEKEnvelope *psEnvelope,
                                ZEKCoordinateTransformation *poCT);

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    /** Ownership of both transformations passes to the layer; poCT must not
     * be null, poReversedCT may be. */
    ZEKWarpedLayer(ZEKLayer *poBaseLayer, int iGeomField, int bTakeOwnership,
                   ZEKCoordinateTransformation *poCT,
                   ZEKCoordinateTransformation *poReversedCT);
    ~ZEKWarpedLayer() override;

    /** Extent reported for the reprojected field without computing it. */
    void SetExtent(double dfXMin, double dfYMin, double dfXMax,
                   double dfYMax);

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    void SetSpatialFilterRect(double dfMinX, double dfMinY, double dfMaxX,
                              double dfMaxY) override;
    void SetSpatialFilterRect(int iGeomField, double dfMinX, double dfMinY,
                              double dfMaxX, double dfMaxY) override;

    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    /** Owned by the layer. */
    ZEKFeatureDefn *GetLayerDefn() override;
    /** Owned by the layer. */
    ZEKSpatialReference *GetSpatialRef() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
};

#endif /* ZEKWARPEDLAYER_H_INCLUDED */
