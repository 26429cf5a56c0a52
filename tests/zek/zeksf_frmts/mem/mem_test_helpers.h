// Helpers shared by the memory driver tests: features made in the test and
// a scoped collector of the last reported error.
#ifndef MEM_TEST_HELPERS_H_INCLUDED
#define MEM_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/mem/zek_mem.h"

#include "qox_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memtest
{

/* Silences reports while alive and remembers the last one. */
class ErrorCatcher
{
    static void QOX_STDCALL Handler(QOXErr eClass, QOXErrorNum nNum,
                                    const char *pszMsg)
    {
        auto *poSelf =
            static_cast<ErrorCatcher *>(QOXGetErrorHandlerUserData());
        poSelf->m_eClass = eClass;
        poSelf->m_nNum = nNum;
        poSelf->m_osMsg = pszMsg ? pszMsg : "";
        ++poSelf->m_nCount;
    }

  public:
    QOXErr m_eClass = QE_None;
    QOXErrorNum m_nNum = 0;
    std::string m_osMsg{};
    int m_nCount = 0;

    ErrorCatcher()
    {
        QOXPushErrorHandlerEx(Handler, this);
    }
    ~ErrorCatcher()
    {
        QOXPopErrorHandler();
    }
    ErrorCatcher(const ErrorCatcher &) = delete;
    ErrorCatcher &operator=(const ErrorCatcher &) = delete;
};

inline ZEKGeometry *Geom(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

/* Creates a feature with the given FID (-1: none) and an integer in field
 * 0 when the layer has one; returns the FID the layer gave it. */
inline VIntBig AddFeature(ZEKLayer &oLayer, VIntBig nFID, int nVal = 0,
                          const char *pszWkt = nullptr,
                          ZEKErrorCode eExpected = ZEKERR_NONE)
{
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetFID(nFID);
    if (oLayer.GetLayerDefn()->GetFieldCount() > 0)
        oFeature.SetField(0, nVal);
    if (pszWkt != nullptr)
        oFeature.SetGeometryDirectly(Geom(pszWkt));
    EXPECT_EQ(oLayer.CreateFeature(&oFeature), eExpected);
    return oFeature.GetFID();
}

/* FIDs of a full sequential read. */
inline std::vector<VIntBig> ReadFIDs(ZEKLayer &oLayer)
{
    std::vector<VIntBig> anFIDs;
    oLayer.ResetReading();
    while (ZEKFeature *poFeature = oLayer.GetNextFeature())
    {
        anFIDs.push_back(poFeature->GetFID());
        ZEKFeature::DestroyFeature(poFeature);
    }
    return anFIDs;
}

}  // namespace memtest

#endif
