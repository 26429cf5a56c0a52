// What the vector-producing raster benchmarks share: a layer that takes the
// features it is given and keeps none, and the peak resident memory.
#ifndef VOXA_BENCH_SINK_H_INCLUDED
#define VOXA_BENCH_SINK_H_INCLUDED

#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace voxabench
{

/** A layer of one Real field that subclasses count into: ICreateFeature is
 * theirs. */
class SinkLayer : public ZEKLayer
{
    ZEKFeatureDefn *m_poDefn;

  public:
    SinkLayer(const char *pszFieldName, ZEKwkbGeometryType eType)
        : m_poDefn(new ZEKFeatureDefn("count"))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(eType);
        ZEKFieldDefn oField(pszFieldName, ZFTReal);
        m_poDefn->AddFieldDefn(&oField);
    }
    ~SinkLayer() override
    {
        m_poDefn->Release();
    }
    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

/** Peak resident memory in bytes since the last ResetPeakRSS(). */
inline int64_t PeakRSS()
{
    std::ifstream oIn("/proc/self/status");
    std::string osLine;
    while (std::getline(oIn, osLine))
        if (osLine.compare(0, 6, "VmHWM:") == 0)
            return std::stoll(osLine.substr(6)) * 1024;
    return 0;
}

/** Free heap pages go back to the system first, so that what the call
 * allocates shows up as growth. */
inline void ResetPeakRSS()
{
    malloc_trim(0);
    std::ofstream oOut("/proc/self/clear_refs");
    oOut << "5";
}

}  // namespace voxabench

#endif  // VOXA_BENCH_SINK_H_INCLUDED
