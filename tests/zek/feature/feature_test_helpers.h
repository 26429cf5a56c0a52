// Helpers shared by the feature tests: a report collector and a builder of
// small schemas.
#ifndef ZEK_FEATURE_TEST_HELPERS_H
#define ZEK_FEATURE_TEST_HELPERS_H

#include <gtest/gtest.h>

#include "qox_error.h"
#include "zek_feature.h"

#include <string>
#include <vector>

/* Collects every report made on this thread while it lives. */
class ErrorCollector
{
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};

  public:
    ErrorCollector()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    const std::vector<QOXErrorHandlerAccumulatorStruct> &errors() const
    {
        return m_aoErrors;
    }
    size_t size() const
    {
        return m_aoErrors.size();
    }
    void clear()
    {
        m_aoErrors.clear();
    }
    /* The only report, or "" when there were none or several. */
    std::string single() const
    {
        return m_aoErrors.size() == 1 ? m_aoErrors[0].msg : std::string();
    }
    QOXErr singleType() const
    {
        return m_aoErrors.size() == 1 ? m_aoErrors[0].type : QE_None;
    }
    /* All messages, one per line, for failure output. */
    std::string all() const
    {
        std::string osAll;
        for (const auto &oErr : m_aoErrors)
            osAll += oErr.msg + "\n";
        return osAll;
    }
};

struct FieldSpec
{
    const char *pszName;
    ZEKFieldType eType;
    ZEKFieldSubType eSubType = ZFSTNone;
    int nWidth = 0;
    int nPrecision = 0;
};

/* A definition named pszName with the given attribute fields and its
 * default geometry field; the caller holds one reference. */
inline ZEKFeatureDefn *MakeDefn(const char *pszName,
                                const std::vector<FieldSpec> &aoFields)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn(pszName);
    poDefn->Reference();
    for (const FieldSpec &oSpec : aoFields)
    {
        ZEKFieldDefn oField(oSpec.pszName, oSpec.eType);
        oField.SetSubType(oSpec.eSubType);
        oField.SetWidth(oSpec.nWidth);
        oField.SetPrecision(oSpec.nPrecision);
        poDefn->AddFieldDefn(&oField);
    }
    return poDefn;
}

/* Releases the caller's reference on scope exit. */
struct DefnHolder
{
    ZEKFeatureDefn *poDefn;
    explicit DefnHolder(ZEKFeatureDefn *poDefnIn) : poDefn(poDefnIn)
    {
    }
    ~DefnHolder()
    {
        poDefn->Release();
    }
    DefnHolder(const DefnHolder &) = delete;
    DefnHolder &operator=(const DefnHolder &) = delete;
    ZEKFeatureDefn *operator->() const
    {
        return poDefn;
    }
    ZEKFeatureDefn *get() const
    {
        return poDefn;
    }
};

/* A geometry read from WKT; the caller owns it. */
inline ZEKGeometry *GeomFromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return poGeom;
}

#endif /* ZEK_FEATURE_TEST_HELPERS_H */
