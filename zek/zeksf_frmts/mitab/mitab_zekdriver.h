/*
 * mitab_zekdriver.h: the "MapInfo File" data source: one MapInfo file, or a
 * directory whose ".tab" and ".mif" files are its layers.
 */
#ifndef MITAB_ZEKDRIVER_H_INCLUDED
#define MITAB_ZEKDRIVER_H_INCLUDED

#include "mitab.h"

#include "voxa_priv.h"

#include <string>
#include <vector>

class ZEKTABDataSource final : public ZEKDataSource
{
    std::string m_osName{};
    std::string m_osDirectory{};
    std::vector<IMapInfoFile *> m_apoLayers{};
    char **m_papszOptions = nullptr;
    bool m_bCreateMIF = false;
    bool m_bSingleFile = false;
    bool m_bSingleLayerAlreadyCreated = false;
    /** -1 not asked, 1 "QUICK", 0 "OPTIMIZED". */
    int m_bQuickSpatialIndexMode = -1;
    int m_nBlockSize = 512;

  public:
    ZEKTABDataSource();
    ~ZEKTABDataSource() override;

    ZEKTABDataSource(const ZEKTABDataSource &) = delete;
    ZEKTABDataSource &operator=(const ZEKTABDataSource &) = delete;

    /** True on success; with bTestOpen failures stay silent. */
    bool Open(VOXAOpenInfo *poOpenInfo, bool bTestOpen);
    /** Prepares a new dataset in update mode; true on success. */
    bool Create(const char *pszName, QSLConstList papszOptions);

    /** Owned by the data source. */
    const char *GetName() override
    {
        return m_osName.c_str();
    }
    int GetLayerCount() override;
    /** Owned by the data source. */
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;
    ZEKLayer *ExecuteSQL(const char *pszStatement,
                         ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    /** The caller frees the list with QSLDestroy. */
    char **GetFileList() override;

    /** Owned by the data source. */
    ZEKLayer *ICreateLayer(const char *pszLayerName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;
};

#endif /* MITAB_ZEKDRIVER_H_INCLUDED */
