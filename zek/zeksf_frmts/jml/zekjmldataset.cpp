/*
 * zekjmldataset.cpp: the JML output file and its one layer.
 */
#include "zek_jml.h"

#include "zek_spatialref.h"
#include "zekwriterdatasource_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

ZEKJMLDataset::~ZEKJMLDataset()
{
    // The layer completes the document before the file closes.
    m_poLayer.reset();
    if (m_fp != nullptr)
        VUQFCloseL(m_fp);
}

bool ZEKJMLDataset::Create(const char *pszName)
{
    std::string osName;
    m_fp = ZEKCreateWriterOutput(pszName, "JML", osName);
    if (m_fp == nullptr)
        return false;
    SetDescription(osName.c_str());
    m_bWriteMode = true;
    return true;
}

ZEKLayer *ZEKJMLDataset::GetLayer(int iLayer)
{
    return iLayer == 0 ? m_poLayer.get() : nullptr;
}

int ZEKJMLDataset::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer"))
        return m_bWriteMode && m_poLayer == nullptr;
    return FALSE;
}

ZEKLayer *ZEKJMLDataset::ICreateLayer(const char *pszName,
                                      const ZEKSpatialReference *poSRS,
                                      ZEKwkbGeometryType /* eGType */,
                                      QSLConstList papszOptions)
{
    if (!m_bWriteMode || m_poLayer != nullptr)
        return nullptr;

    const bool bAddRGBField = QOXTestBool(
        QSLFetchNameValueDef(papszOptions, "CREATE_R_G_B_FIELD", "YES"));
    const bool bAddZEKStyleField = QOXTestBool(
        QSLFetchNameValueDef(papszOptions, "CREATE_ZEK_STYLE_FIELD", "NO"));
    const bool bClassicGML =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "CLASSIC_GML", "NO"));

    ZEKSpatialReference *poSRSClone = nullptr;
    if (poSRS != nullptr)
    {
        poSRSClone = poSRS->Clone();
        poSRSClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    m_poLayer = std::make_unique<ZEKJMLWriterLayer>(
        pszName, poSRSClone, this, m_fp, bAddRGBField, bAddZEKStyleField,
        bClassicGML);
    if (poSRSClone != nullptr)
        poSRSClone->Release();
    return m_poLayer.get();
}
