/*
 * voxapythondriver_p.h: vector drivers written in Python.
 *
 * PythonPluginDriver    a driver declared by the header lines of a
 *                       "voxa_*.py" or "zek_*.py" file; the file is compiled
 *                       and its driver class instantiated on the first
 *                       identify or open.
 * PythonPluginDataset   the read-only dataset around the Python object that
 *                       the plug-in's open returned.
 * PythonPluginLayer     a read-only layer around one Python layer object.
 *
 * The Python side is duck-typed: attributes are looked up by name and
 * called; every call runs under a VOXAPy::GIL_Holder.
 */
#ifndef VOXAPYTHONDRIVER_P_H_INCLUDED
#define VOXAPYTHONDRIVER_P_H_INCLUDED

#include "voxa_priv.h"
#include "voxapython.h"
#include "zeksf_frmts.h"

#include <map>
#include <memory>
#include <string>

/** Reads the header lines of one plug-in file and registers its driver
 * (unless a driver of that name exists); an unreadable file registers
 * nothing. */
void VOXARegisterPythonPluginFile(const char *pszFilename);

/** The object that Python results are compared with where Python's None is
 * meant; borrowed, valid while the glue modules are set up. */
VOXAPy::PyObject *VOXAPythonDriverNone();

class PythonPluginDriver final : public VOXADriver
{
    QOXMutex *m_hMutex = nullptr;
    QOXString m_osFilename;
    VOXAPy::PyObject *m_poPlugin = nullptr;

    int Identify(VOXAOpenInfo *poOpenInfo);
    VOXADataset *Open(VOXAOpenInfo *poOpenInfo);

  public:
    PythonPluginDriver(const char *pszFilename, const char *pszPluginName,
                       QSLConstList papszMetadata);
    ~PythonPluginDriver() override;

    /** Compiles the file and instantiates its driver class, once. */
    bool LoadPluginModule();

    static int IdentifyWithPlugin(VOXADriver *poDriver,
                                  VOXAOpenInfo *poOpenInfo);
    /** Ownership of the dataset passes to the caller. */
    static VOXADataset *OpenWithPlugin(VOXADriver *poDriver,
                                       VOXAOpenInfo *poOpenInfo);
};

class PythonPluginLayer;

class PythonPluginDataset final : public VOXADataset
{
    VOXAPy::PyObject *m_poDataset = nullptr;
    std::map<int, std::unique_ptr<PythonPluginLayer>> m_oMapLayer{};
    std::map<std::string, QOXStringList> m_oMapMD{};
    bool m_bHasLayersMember = false;

  public:
    /** Takes over the reference to poDataset. */
    PythonPluginDataset(VOXAOpenInfo *poOpenInfo, VOXAPy::PyObject *poDataset);
    ~PythonPluginDataset() override;

    /** Owned by the dataset, valid until the next call for the domain. */
    char **GetMetadata(const char *pszDomain = "") override;
    int GetLayerCount() override;
    /** Owned by the dataset. */
    ZEKLayer *GetLayer(int iLayer) override;
};

class PythonPluginLayer final : public ZEKLayer
{
    VOXAPy::PyObject *m_poLayer = nullptr;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    QOXString m_osName{};
    QOXString m_osFIDColumn{};
    bool m_bHasFIDColumn = false;
    std::map<std::string, QOXStringList> m_oMapMD{};
    VOXAPy::PyObject *m_pyFeatureByIdMethod = nullptr;
    bool m_bIteratorHonourSpatialFilter = false;
    bool m_bIteratorHonourAttributeFilter = false;
    bool m_bFeatureCountHonourSpatialFilter = false;
    bool m_bFeatureCountHonourAttributeFilter = false;
    VOXAPy::PyObject *m_pyIterator = nullptr;
    bool m_bStopIteration = false;

    void RefreshHonourFlags();
    void StoreSpatialFilter();
    void GetFields();
    void GetGeometryFields();
    ZEKFeature *TranslateToZEKFeature(VOXAPy::PyObject *poObj);

  public:
    /** Takes over the reference to poLayer; the caller holds the
     * interpreter lock. */
    explicit PythonPluginLayer(VOXAPy::PyObject *poLayer);
    ~PythonPluginLayer() override;

    /** Owned by the layer, valid until the next call for the domain. */
    char **GetMetadata(const char *pszDomain = "") override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    ZEKErrorCode SetAttributeFilter(const char *pszFilter) override;
    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    const char *GetName() override;
    ZEKFeatureDefn *GetLayerDefn() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
    const char *GetFIDColumn() override;
};

#endif /* VOXAPYTHONDRIVER_P_H_INCLUDED */
