// Shared by the NITF driver tests: driver registration, opening through the
// driver registry, one-image fixtures from the test writer, and pixel reads.
#ifndef VOXA_TESTS_NITF_DRIVER_TEST_UTIL_H_INCLUDED
#define VOXA_TESTS_NITF_DRIVER_TEST_UTIL_H_INCLUDED

#include "nitf_test_writer.h"
#include "common/dataset_ptr.h"

#include "voxa_frmts.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"

#include <string>
#include <vector>

namespace nitftest
{

using voxatest::DatasetPtr;

inline void RegisterNITFDrivers()
{
    VOXARegister_MEM();
    VOXARegister_GTiff();
    VOXARegister_JPEG();
    VOXARegister_VRT();
    VOXARegister_NITF();
}

inline VOXADriver *NITFDriver()
{
    RegisterNITFDrivers();
    return static_cast<VOXADriver *>(VOXAGetDriverByName("NITF"));
}

inline VOXADriver *MEMDriver()
{
    RegisterNITFDrivers();
    return static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
}

inline DatasetPtr OpenNITF(const std::string &osPath, bool bUpdate = false)
{
    RegisterNITFDrivers();
    static const char *const apszDrivers[] = {"NITF", nullptr};
    return DatasetPtr(VOXADataset::FromHandle(VOXAOpenEx(
        osPath.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr, nullptr)));
}

/* A one-image file in memory. */
inline std::string OneImageFile(const std::string &osName, const Image &img,
                                const std::string &osFileVersion = "")
{
    File f;
    f.osVersion = osFileVersion.empty() ? img.osVersion : osFileVersion;
    f.aoSegments.push_back(ImageSegment(img));
    return WriteMem(osName, FileBytes(f));
}

/* All pixels of a band as bytes of its pixel type. */
inline std::vector<unsigned char> ReadBand(VOXADataset *poDS, int nBand,
                                           VOXADataType eType = VDT_Byte)
{
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::vector<unsigned char> ab(static_cast<size_t>(nX) * nY *
                                  VOXAGetDataTypeSizeBytes(eType));
    if (poDS->GetRasterBand(nBand)->RasterIO(VF_Read, 0, 0, nX, nY, ab.data(),
                                             nX, nY, eType, 0, 0,
                                             nullptr) != QE_None)
        ab.clear();
    return ab;
}

/* A MEM dataset of the given bands filled by f(band, x, y). */
template <class F>
DatasetPtr MakeMem(int nX, int nY, int nBands, VOXADataType eType, F f)
{
    DatasetPtr poDS(MEMDriver()->Create("", nX, nY, nBands, eType, nullptr));
    std::vector<double> adf(static_cast<size_t>(nX) * nY);
    for (int b = 1; b <= nBands; b++)
    {
        for (int y = 0; y < nY; y++)
            for (int x = 0; x < nX; x++)
                adf[static_cast<size_t>(y) * nX + x] = f(b, x, y);
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY, adf.data(),
                                         nX, nY, VDT_Float64, 0, 0, nullptr);
    }
    return poDS;
}

} // namespace nitftest

#endif
