/*
 * zekavclayer.cpp: what the binary and E00 coverage layers share: feature
 * definitions, record translation, the spatial pre-test, attribute-table
 * fields and polygon assembly from the coverage's arcs.
 */
#include "zek_avc.h"

#include "zek_api.h"
#include "zek_geometry.h"

#include <cstdlib>
#include <cstring>

ZEKAVCLayer::ZEKAVCLayer(AVCFileKind eSectionType, ZEKAVCDataSource *poDS)
    : m_poDS(poDS), m_eSectionType(eSectionType)
{
}

ZEKAVCLayer::~ZEKAVCLayer()
{
    if (m_nFeaturesRead > 0 && m_poFeatureDefn != nullptr)
        QOXDebug("AVC", "%d features read on layer '%s'.", m_nFeaturesRead,
                 m_poFeatureDefn->GetName());
    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();
}

bool ZEKAVCLayer::BuildFeatureDefn(const char *pszName)
{
    ZEKwkbGeometryType eGeomType = wkbUnknown;
    switch (m_eSectionType)
    {
        case AVCFileARC:
            eGeomType = wkbLineString;
            break;
        case AVCFilePAL:
        case AVCFileRPL:
            eGeomType = wkbPolygon;
            break;
        case AVCFileCNT:
        case AVCFileLAB:
        case AVCFileTXT:
        case AVCFileTX6:
            eGeomType = wkbPoint;
            break;
        default:
            return false;
    }

    m_poFeatureDefn = new ZEKFeatureDefn(pszName);
    m_poFeatureDefn->Reference();
    m_poFeatureDefn->SetGeomType(eGeomType);
    SetDescription(pszName);
    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
        m_poFeatureDefn->GetGeomFieldDefn(0)->SetSpatialRef(
            m_poDS->GetCoverageSRS());

    auto Add = [this](const char *pszField, ZEKFieldType eType)
    {
        ZEKFieldDefn oField(pszField, eType);
        m_poFeatureDefn->AddFieldDefn(&oField);
    };
    switch (m_eSectionType)
    {
        case AVCFileARC:
            Add("UserId", ZFTInteger);
            Add("FNODE_", ZFTInteger);
            Add("TNODE_", ZFTInteger);
            Add("LPOLY_", ZFTInteger);
            Add("RPOLY_", ZFTInteger);
            break;
        case AVCFilePAL:
        case AVCFileRPL:
            Add("ArcIds", ZFTIntegerList);
            break;
        case AVCFileCNT:
            Add("LabelIds", ZFTIntegerList);
            break;
        case AVCFileLAB:
            Add("ValueId", ZFTInteger);
            Add("PolyId", ZFTInteger);
            break;
        default:
            Add("UserId", ZFTInteger);
            Add("Text", ZFTString);
            Add("Height", ZFTReal);
            Add("Level", ZFTInteger);
            break;
    }
    return true;
}

ZEKFeature *ZEKAVCLayer::RecordToFeature(void *pRecord)
{
    m_nFeaturesRead++;
    auto *poFeature = new ZEKFeature(m_poFeatureDefn);
    ZEKSpatialReference *poSRS =
        m_poFeatureDefn->GetGeomFieldCount() > 0
            ? const_cast<ZEKSpatialReference *>(
                  m_poFeatureDefn->GetGeomFieldDefn(0)->GetSpatialRef())
            : nullptr;
    auto MakePoint = [poSRS](double x, double y)
    {
        auto *poPoint = new ZEKPoint(x, y);
        poPoint->assignSpatialReference(poSRS);
        return poPoint;
    };

    switch (m_eSectionType)
    {
        case AVCFileARC:
        {
            auto *psArc = static_cast<AVCArcRecord *>(pRecord);
            poFeature->SetFID(psArc->nArcId);
            auto *poLine = new ZEKLineString();
            const int nVert = static_cast<int>(psArc->asVertices.size());
            poLine->setNumPoints(nVert);
            for (int i = 0; i < nVert; i++)
                poLine->setPoint(i, psArc->asVertices[i].x,
                                 psArc->asVertices[i].y);
            poLine->assignSpatialReference(poSRS);
            poFeature->SetGeometryDirectly(poLine);
            poFeature->SetField(0, psArc->nUserId);
            poFeature->SetField(1, psArc->nFNode);
            poFeature->SetField(2, psArc->nTNode);
            poFeature->SetField(3, psArc->nLPoly);
            poFeature->SetField(4, psArc->nRPoly);
            break;
        }
        case AVCFilePAL:
        case AVCFileRPL:
        {
            auto *psPal = static_cast<AVCPolygonRecord *>(pRecord);
            poFeature->SetFID(psPal->nPolyId);
            std::vector<int> anIds;
            for (const auto &sArc : psPal->asArcs)
                anIds.push_back(sArc.nArcId);
            poFeature->SetField(0, static_cast<int>(anIds.size()),
                                anIds.data());
            break;
        }
        case AVCFileCNT:
        {
            auto *psCnt = static_cast<AVCCentroidRecord *>(pRecord);
            poFeature->SetFID(psCnt->nPolyId);
            poFeature->SetGeometryDirectly(
                MakePoint(psCnt->sCoord.x, psCnt->sCoord.y));
            poFeature->SetField(0, static_cast<int>(psCnt->anLabelIds.size()),
                                psCnt->anLabelIds.data());
            break;
        }
        case AVCFileLAB:
        {
            auto *psLab = static_cast<AVCLabelRecord *>(pRecord);
            poFeature->SetFID(psLab->nValue);
            poFeature->SetGeometryDirectly(
                MakePoint(psLab->sCoord1.x, psLab->sCoord1.y));
            poFeature->SetField(0, psLab->nValue);
            poFeature->SetField(1, psLab->nPolyId);
            break;
        }
        case AVCFileTXT:
        case AVCFileTX6:
        {
            auto *psTxt = static_cast<AVCTextRecord *>(pRecord);
            poFeature->SetFID(psTxt->nTxtId);
            if (psTxt->numVerticesLine > 0 && !psTxt->asVertices.empty())
                poFeature->SetGeometryDirectly(MakePoint(
                    psTxt->asVertices[0].x, psTxt->asVertices[0].y));
            poFeature->SetField(0, psTxt->nUserId);
            poFeature->SetField(1, psTxt->Text());
            poFeature->SetField(2, psTxt->dHeight);
            poFeature->SetField(3, psTxt->nLevel);
            break;
        }
        default:
            break;
    }
    return poFeature;
}

bool ZEKAVCLayer::RecordInFilter(void *pRecord)
{
    if (m_poSpatialFilter == nullptr)
        return true;
    const ZEKEnvelope &sEnv = m_sFilterExtent;
    auto Inside = [&sEnv](double x, double y)
    {
        return x >= sEnv.MinX && x <= sEnv.MaxX && y >= sEnv.MinY &&
               y <= sEnv.MaxY;
    };
    switch (m_eSectionType)
    {
        case AVCFileARC:
        {
            const auto *psArc = static_cast<const AVCArcRecord *>(pRecord);
            const auto &asV = psArc->asVertices;
            for (size_t i = 1; i < asV.size(); i++)
            {
                const AVCVertex &a = asV[i - 1];
                const AVCVertex &b = asV[i];
                if ((a.x < sEnv.MinX && b.x < sEnv.MinX) ||
                    (a.x > sEnv.MaxX && b.x > sEnv.MaxX) ||
                    (a.y < sEnv.MinY && b.y < sEnv.MinY) ||
                    (a.y > sEnv.MaxY && b.y > sEnv.MaxY))
                    continue;
                return true;
            }
            return false;
        }
        case AVCFilePAL:
        case AVCFileRPL:
        {
            const auto *psPal =
                static_cast<const AVCPolygonRecord *>(pRecord);
            return !(psPal->sMin.x > sEnv.MaxX || psPal->sMax.x < sEnv.MinX ||
                     psPal->sMin.y > sEnv.MaxY || psPal->sMax.y < sEnv.MinY);
        }
        case AVCFileCNT:
        {
            const auto *psCnt =
                static_cast<const AVCCentroidRecord *>(pRecord);
            return Inside(psCnt->sCoord.x, psCnt->sCoord.y);
        }
        case AVCFileLAB:
        {
            const auto *psLab = static_cast<const AVCLabelRecord *>(pRecord);
            return Inside(psLab->sCoord1.x, psLab->sCoord1.y);
        }
        case AVCFileTXT:
        case AVCFileTX6:
        {
            const auto *psTxt = static_cast<const AVCTextRecord *>(pRecord);
            if (psTxt->numVerticesLine == 0 || psTxt->asVertices.empty())
                return true;
            return Inside(psTxt->asVertices[0].x, psTxt->asVertices[0].y);
        }
        default:
            return true;
    }
}

bool ZEKAVCLayer::AddTableFields(const AVCTableDefinition *psTableDef)
{
    for (int i = 0; i < psTableDef->numFields; i++)
    {
        const AVCFieldDefinition &sDef = psTableDef->asFieldDef[i];
        if (sDef.nIndex < 0)
            continue;
        /* The arc table repeats the arc's own nodes and polygons. */
        if (m_eSectionType == AVCFileARC && i < 4)
            continue;
        std::string osName = sDef.szName;
        const size_t nBlank = osName.find(' ');
        if (nBlank != std::string::npos)
            osName.resize(nBlank);
        ZEKFieldDefn oField(osName.c_str(), ZFTInteger);
        oField.SetWidth(sDef.nFmtWidth < 0 ? 0 : sDef.nFmtWidth);
        const int nCode = sDef.nType1 * 10;
        if (nCode == 10 || nCode == 20)
            oField.SetType(ZFTString);
        else if (nCode == 40 || nCode == 60)
        {
            oField.SetType(ZFTReal);
            if (sDef.nFmtPrec > 0)
                oField.SetPrecision(sDef.nFmtPrec);
        }
        m_poFeatureDefn->AddFieldDefn(&oField);
    }
    return true;
}

bool ZEKAVCLayer::CopyTableRecord(ZEKFeature *poFeature, int nFieldBase,
                                  const AVCTableDefinition *psTableDef,
                                  std::vector<AVCFieldValue> &asFields)
{
    int iOut = nFieldBase;
    for (int i = 0; i < psTableDef->numFields &&
                    i < static_cast<int>(asFields.size());
         i++)
    {
        const AVCFieldDefinition &sDef = psTableDef->asFieldDef[i];
        if (sDef.nIndex < 0)
            continue;
        if (m_eSectionType == AVCFileARC && i < 4)
            continue;
        AVCFieldValue &sVal = asFields[i];
        const int nCode = sDef.nType1 * 10;
        if (nCode == 20 && sVal.Str() != nullptr)
        {
            char *pszStr = sVal.Str();
            size_t nLen = strlen(pszStr);
            while (nLen > 0 && pszStr[nLen - 1] == ' ')
                pszStr[--nLen] = '\0';
            poFeature->SetField(iOut, pszStr);
        }
        else if ((nCode == 10 || nCode == 30 || nCode == 40) &&
                 sVal.Str() != nullptr)
            poFeature->SetField(iOut, sVal.Str());
        else if (nCode == 50 && sDef.nSize == 4)
            poFeature->SetField(iOut, static_cast<int>(sVal.nInt32));
        else if (nCode == 50 && sDef.nSize == 2)
            poFeature->SetField(iOut, static_cast<int>(sVal.nInt16));
        else if (nCode == 60 && sDef.nSize == 4)
            poFeature->SetField(iOut, static_cast<double>(sVal.fFloat));
        else if (nCode == 60 && sDef.nSize == 8)
            poFeature->SetField(iOut, sVal.dDouble);
        else
            return false;
        iOut++;
    }
    return true;
}

bool ZEKAVCLayer::AssemblePolygon(ZEKFeature *poFeature,
                                  AVCPolygonRecord *psPal)
{
    if (m_poArcLayer == nullptr)
    {
        for (int i = 0; i < m_poDS->GetLayerCount(); i++)
        {
            auto *poLayer = static_cast<ZEKAVCLayer *>(m_poDS->GetLayer(i));
            if (poLayer->GetSectionKind() == AVCFileARC)
                m_poArcLayer = poLayer;
        }
        if (m_poArcLayer == nullptr)
            return false;
    }

    ZEKGeometryCollection oArcs;
    for (const auto &sArc : psPal->asArcs)
    {
        if (sArc.nArcId == 0 || sArc.nAdjPoly == psPal->nPolyId)
            continue;
        ZEKFeature *poArc = m_poArcLayer->GetFeature(
            std::llabs(static_cast<VIntBig>(sArc.nArcId)));
        if (poArc == nullptr)
            return false;
        if (poArc->GetGeometryRef() == nullptr)
        {
            delete poArc;
            return false;
        }
        oArcs.addGeometry(poArc->GetGeometryRef());
        delete poArc;
    }

    ZEKErrorCode eErr = ZEKERR_NONE;
    ZEKGeometryH hPoly = ZEKBuildPolygonFromEdges(
        ZEKGeometry::ToHandle(&oArcs), TRUE, FALSE, 0.0, &eErr);
    if (hPoly != nullptr)
    {
        ZEKGeometry *poPoly = ZEKGeometry::FromHandle(hPoly);
        poPoly->assignSpatialReference(const_cast<ZEKSpatialReference *>(
            m_poFeatureDefn->GetGeomFieldDefn(0)->GetSpatialRef()));
        poFeature->SetGeometryDirectly(poPoly);
    }
    return eErr == ZEKERR_NONE;
}

/************************************************************************/
/*                           ZEKAVCDataSource                           */
/************************************************************************/

ZEKAVCDataSource::~ZEKAVCDataSource()
{
    if (m_poSRS != nullptr)
        m_poSRS->Release();
}

ZEKFeature *ZEKAVCLayer::GetNextFeature()
{
    if (m_bEOF)
        return nullptr;
    if (m_bNeedReset)
        ResetReading();
    while (true)
    {
        ZEKFeature *poFeature = ReadNextSerial();
        if (poFeature == nullptr)
        {
            m_bEOF = true;
            return nullptr;
        }
        /* Polygon 1 is the universe polygon outside the coverage. */
        if (m_eSectionType == AVCFilePAL && poFeature->GetFID() == 1)
        {
            delete poFeature;
            continue;
        }
        if ((m_poAttrFilter == nullptr ||
             m_poAttrFilter->Evaluate(poFeature)) &&
            FilterGeometry(poFeature->GetGeometryRef()))
            return poFeature;
        delete poFeature;
    }
}
