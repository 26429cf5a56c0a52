/*
 * zekwriterdatasource_p.h: what the write-only vector drivers share: their
 * data source of layers over one output file, and the opening of a new
 * output.
 */
#ifndef ZEK_WRITER_DATASOURCE_P_H_INCLUDED
#define ZEK_WRITER_DATASOURCE_P_H_INCLUDED

#include "zeksf_frmts.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <memory>
#include <string>
#include <vector>

/** A data source that writes its layers, of type LayerT, into one file. */
template <class LayerT> class ZEKWriterDataSource : public ZEKDataSource
{
  protected:
    std::string m_osName;
    std::vector<std::unique_ptr<LayerT>> m_apoLayers;
    VUQLFILE *m_fpOutput = nullptr;

  public:
    const char *GetName() override
    {
        return m_osName.c_str();
    }
    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }
    ZEKLayer *GetLayer(int iLayer) override
    {
        if (iLayer < 0 || iLayer >= GetLayerCount())
            return nullptr;
        return m_apoLayers[static_cast<size_t>(iLayer)].get();
    }
    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "CreateLayer");
    }

    /** Writes text to the output unchanged. */
    void Write(const std::string &osText)
    {
        if (m_fpOutput != nullptr && !osText.empty())
            VUQFWriteL(osText.data(), 1, osText.size(), m_fpOutput);
    }
    VUQLFILE *GetOutputFP()
    {
        return m_fpOutput;
    }
};

/** Opens the new output file of a writer driver in mode "w": the name
 * "/dev/stdout" stands for "/vuqstdout/" (osName receives the name used),
 * an existing file is refused ("You have to delete %s before being able to
 * create it with the %s driver") and one that cannot be made reported
 * ("Failed to create %s file %s."). Null on failure. */
VUQLFILE *ZEKCreateWriterOutput(const char *pszName, const char *pszDriver,
                                std::string &osName);

#endif /* ZEK_WRITER_DATASOURCE_P_H_INCLUDED */
