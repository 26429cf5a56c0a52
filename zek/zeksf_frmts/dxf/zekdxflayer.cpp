/*
 * zekdxflayer.cpp: the layers a DXF data source exposes, "entities" (the
 * ENTITIES section) and "blocks" (the block definitions), with their
 * standard fields.
 */
#include "zek_dxf.h"

namespace
{

int DXFLayerFieldModes(const ZEKDXFDataSource *poDS)
{
    int nModes = 0;
    if (!poDS->bInlineBlocks)
        nModes |= ZEK_DXF_FIELD_MODE_INCLUDE_BLOCK_FIELDS;
    if (poDS->bIncludeRawCodeValues)
        nModes |= ZEK_DXF_FIELD_MODE_INCLUDE_RAW_CODE_VALUES;
    if (poDS->b3DExtensibleMode)
        nModes |= ZEK_DXF_FIELD_MODE_INCLUDE_3D_MODE_FIELDS;
    return nModes;
}

ZEKFeatureDefn *DXFNewLayerDefn(const char *pszName,
                                const ZEKDXFDataSource *poDS)
{
    auto poDefn = new ZEKFeatureDefn(pszName);
    poDefn->Reference();
    ZEKDXFDataSource::AddStandardDXFFields(poDefn, DXFLayerFieldModes(poDS));
    return poDefn;
}

}  // namespace

ZEKDXFLayer::ZEKDXFLayer(ZEKDXFDataSource *poDSIn)
    : poDS(poDSIn), poFeatureDefn(DXFNewLayerDefn("entities", poDSIn))
{
    SetDescription(poFeatureDefn->GetName());
}

ZEKDXFLayer::~ZEKDXFLayer()
{
    poFeatureDefn->Release();
}

void ZEKDXFLayer::ResetReading()
{
    poDS->oReader.Reposition(static_cast<int>(poDS->nEntitiesOffset),
                             poDS->nEntitiesLine);
}

ZEKFeature *ZEKDXFLayer::GetNextFeature()
{
    return nullptr;
}

ZEKDXFBlocksLayer::ZEKDXFBlocksLayer(ZEKDXFDataSource *poDSIn)
    : poFeatureDefn(DXFNewLayerDefn("blocks", poDSIn))
{
    SetDescription(poFeatureDefn->GetName());
}

ZEKDXFBlocksLayer::~ZEKDXFBlocksLayer()
{
    poFeatureDefn->Release();
}
