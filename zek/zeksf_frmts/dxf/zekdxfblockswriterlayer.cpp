/*
 * zekdxfblockswriterlayer.cpp: the layer "blocks" of a DXF being written.
 * It only collects copies of the block-defining features; the writer data
 * source writes the block table and the BLOCKS section from them.
 */
#include "zek_dxf.h"

#include "qox_error.h"

#include <cstring>

ZEKDXFBlocksWriterLayer::ZEKDXFBlocksWriterLayer(ZEKDXFWriterDS * /* poDS */)
    : poFeatureDefn(new ZEKFeatureDefn("blocks"))
{
    poFeatureDefn->Reference();
    ZEKDXFDataSource::AddStandardDXFFields(
        poFeatureDefn, ZEK_DXF_FIELD_MODE_INCLUDE_BLOCK_FIELDS);
    SetDescription(poFeatureDefn->GetName());
}

ZEKDXFBlocksWriterLayer::~ZEKDXFBlocksWriterLayer()
{
    for (ZEKFeature *poFeature : apoBlocks)
        ZEKFeature::DestroyFeature(poFeature);
    poFeatureDefn->Release();
}

ZEKErrorCode ZEKDXFBlocksWriterLayer::CreateField(ZEKFieldDefn *poField,
                                                  int bApproxOK)
{
    if (poFeatureDefn->GetFieldIndex(poField->GetNameRef()) >= 0 && bApproxOK)
        return ZEKERR_NONE;

    QOXError(QE_Failure, QOXE_Generic,
             "DXF layer does not support arbitrary field creation, field "
             "'%s' not created.",
             poField->GetNameRef());
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZEKDXFBlocksWriterLayer::ICreateFeature(ZEKFeature *poFeature)
{
    ZEKFeature *poCopy = poFeature->Clone();
    if (poCopy == nullptr)
        return ZEKERR_FAILURE;
    apoBlocks.push_back(poCopy);
    return ZEKERR_NONE;
}

int ZEKDXFBlocksWriterLayer::TestCapability(const char *pszCap)
{
    return pszCap != nullptr && EQUAL(pszCap, "SequentialWrite");
}

ZEKFeature *ZEKDXFBlocksWriterLayer::FindBlockFeature(const char *pszBlockName)
{
    if (pszBlockName == nullptr)
        return nullptr;
    for (ZEKFeature *poFeature : apoBlocks)
    {
        if (poFeature != nullptr &&
            strcmp(poFeature->GetFieldAsString("Block"), pszBlockName) == 0)
            return poFeature;
    }
    return nullptr;
}
