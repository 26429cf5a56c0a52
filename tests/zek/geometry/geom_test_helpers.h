// Helpers shared by the geometry tests: hand-made WKB records, and running
// the system's Python with shapely as an independent reference.
#ifndef ZEK_GEOM_TEST_HELPERS_H
#define ZEK_GEOM_TEST_HELPERS_H

#include <gtest/gtest.h>

#include "common/python_oracle.h"
#include "qox_error.h"
#include "zek_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

/* Builds a WKB record field by field in one byte order. */
class WkbBuilder
{
    std::vector<unsigned char> m_abyData{};
    bool m_bBigEndian = false;

    void append(const void *p, size_t n)
    {
        const unsigned char *pby = static_cast<const unsigned char *>(p);
        if (m_bBigEndian)
            for (size_t i = n; i > 0; --i)
                m_abyData.push_back(pby[i - 1]);
        else
            m_abyData.insert(m_abyData.end(), pby, pby + n);
    }

  public:
    /* First byte as written (also accepts odd values such as '1'). */
    WkbBuilder &order(unsigned char byOrder)
    {
        m_abyData.push_back(byOrder);
        m_bBigEndian = (byOrder & 1) == 0;
        return *this;
    }
    WkbBuilder &u32(uint32_t n)
    {
        append(&n, 4);
        return *this;
    }
    WkbBuilder &f64(double d)
    {
        append(&d, 8);
        return *this;
    }
    const std::vector<unsigned char> &bytes() const
    {
        return m_abyData;
    }
};

inline std::string ToHex(const unsigned char *pabyData, size_t nSize)
{
    static const char achHex[] = "0123456789ABCDEF";
    std::string osHex;
    for (size_t i = 0; i < nSize; ++i)
    {
        osHex += achHex[pabyData[i] >> 4];
        osHex += achHex[pabyData[i] & 0xF];
    }
    return osHex;
}

inline std::vector<unsigned char> FromHex(const std::string &osHex)
{
    std::vector<unsigned char> abyData;
    for (size_t i = 0; i + 1 < osHex.size(); i += 2)
        abyData.push_back(static_cast<unsigned char>(
            std::stoi(osHex.substr(i, 2), nullptr, 16)));
    return abyData;
}

/* Reads a number written with '.' whatever the process locale. */
inline double ParseCDouble(const std::string &osText)
{
    std::istringstream oIn(osText);
    oIn.imbue(std::locale::classic());
    double dfVal = 0;
    oIn >> dfVal;
    return dfVal;
}

/* Runs a Python 3 script with the system interpreter and collects its
 * standard output. False when the interpreter or shapely is missing or the
 * script fails. */
inline bool RunPythonWithShapely(const std::string &osScript,
                                 std::string &osOut)
{
    return voxatest::RunPythonScript("import shapely\n" + osScript, osOut);
}

/* Geometry read by the factory from WKT; null (with a test failure) when it
 * does not read. */
inline std::unique_ptr<ZEKGeometry> GeomFromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    const ZEKErrorCode eErr =
        ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom);
    EXPECT_EQ(eErr, ZEKERR_NONE) << pszWkt;
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

/* Error code of reading the WKT with the factory (the geometry dropped). */
inline ZEKErrorCode WktError(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    const ZEKErrorCode eErr =
        ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom);
    delete poGeom;
    return eErr;
}

inline std::string ToWkt(const ZEKGeometry &oGeom,
                         ZEKwkbVariant eVariant = wkbVariantOldOgc)
{
    ZEKWktOptions opts;
    opts.variant = eVariant;
    return oGeom.exportToWkt(opts);
}

inline std::vector<unsigned char> ToWkb(const ZEKGeometry &oGeom,
                                        ZEKwkbVariant eVariant = wkbVariantIso,
                                        ZEKwkbByteOrder eOrder = wkbNDR)
{
    std::vector<unsigned char> abyWkb(oGeom.WkbSize());
    EXPECT_EQ(oGeom.exportToWkb(eOrder, abyWkb.data(), eVariant), ZEKERR_NONE);
    return abyWkb;
}

/* The type code at offset 1 of a little-endian record. */
inline uint32_t WkbTypeOf(const std::vector<unsigned char> &abyWkb)
{
    uint32_t nType = 0;
    memcpy(&nType, abyWkb.data() + 1, 4);
    return nType;
}

/* Collects the messages reported while it lives. */
class ErrorCollector
{
  public:
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors{};
    ErrorCollector()
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;
    bool has(const std::string &osMsg) const
    {
        for (const auto &sErr : aoErrors)
            if (sErr.msg == osMsg)
                return true;
        return false;
    }
};

/* Splits text into lines. */
inline std::vector<std::string> SplitLines(const std::string &osText)
{
    std::vector<std::string> aosLines;
    std::istringstream oIn(osText);
    std::string osLine;
    while (std::getline(oIn, osLine))
        aosLines.push_back(osLine);
    return aosLines;
}

#endif
