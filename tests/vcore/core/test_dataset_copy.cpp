// Copying datasets through a driver: the option preparation of CreateCopy,
// the protection of the source's files, and the default copy of rasters
// (pixels, properties, masks), vectors and multidimensional groups.
#include "test_dataset_vector_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_mem.h"
#include "voxa_multidim.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using dsvectortest::StoreDataset;
using voxatest::ErrorCollector;

namespace
{

/* Registers a driver for the life of the object, then takes it back. */
class ScopedDriver
{
    VOXADriver *m_poDriver;

  public:
    explicit ScopedDriver(VOXADriver *poDriver) : m_poDriver(poDriver)
    {
        GetVOXADriverManager()->RegisterDriver(poDriver);
    }
    ~ScopedDriver()
    {
        GetVOXADriverManager()->DeregisterDriver(m_poDriver);
        delete m_poDriver;
    }
    ScopedDriver(const ScopedDriver &) = delete;
    ScopedDriver &operator=(const ScopedDriver &) = delete;
    VOXADriver *get() const
    {
        return m_poDriver;
    }
};

/* What the test drivers below were asked to do. */
struct CallLog
{
    std::vector<std::string> aosCalls{};
    std::vector<std::string> aosCopyOptions{};
};
CallLog &Log()
{
    static CallLog oLog;
    return oLog;
}

VOXADataset *MemCreate(const char *pszName, int nXSize, int nYSize,
                       int nBands, VOXADataType eType,
                       QSLConstList papszOptions)
{
    Log().aosCalls.push_back(std::string("create:") + pszName);
    return MEMDataset::Create(pszName, nXSize, nYSize, nBands, eType,
                              papszOptions);
}

QOXErr LoggedDelete(const char *pszName)
{
    Log().aosCalls.push_back(std::string("delete:") + pszName);
    return QE_None;
}

/* A raster-only driver that creates in-memory datasets. */
VOXADriver *NewRasterDriver(const char *pszName)
{
    auto *poDriver = new VOXADriver();
    poDriver->SetDescription(pszName);
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->CreateFunc = MemCreate;
    poDriver->DeleteFunc = LoggedDelete;
    return poDriver;
}

VOXADriver *MemDriver()
{
    VOXARegister_MEM();
    return GetVOXADriverManager()->GetDriverByName("MEM");
}

std::vector<uint8_t> ReadBand(VOXARasterBand *poBand)
{
    std::vector<uint8_t> abyData(static_cast<size_t>(poBand->GetXSize()) *
                                 poBand->GetYSize());
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), abyData.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return abyData;
}

void FillBand(VOXARasterBand *poBand, int nSeed)
{
    const int nX = poBand->GetXSize();
    const int nY = poBand->GetYSize();
    std::vector<uint8_t> abyData(static_cast<size_t>(nX) * nY);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
            abyData[static_cast<size_t>(y) * nX + x] =
                static_cast<uint8_t>((x * 7 + y * nSeed) % 251);
    ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, nX, nY, abyData.data(), nX, nY,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
}

void FillMask(VOXARasterBand *poMask)
{
    const int nX = poMask->GetXSize();
    const int nY = poMask->GetYSize();
    std::vector<uint8_t> abyData(static_cast<size_t>(nX) * nY);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
            abyData[static_cast<size_t>(y) * nX + x] = (x + y) % 3 ? 255 : 0;
    ASSERT_EQ(poMask->RasterIO(VF_Write, 0, 0, nX, nY, abyData.data(), nX, nY,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
}

struct ProgressLog
{
    std::vector<double> adf{};
    static int QOX_STDCALL Func(double dfComplete, const char *, void *pData)
    {
        static_cast<ProgressLog *>(pData)->adf.push_back(dfComplete);
        return TRUE;
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Default copy of rasters                                             */
/* ------------------------------------------------------------------------ */

TEST(DatasetCopy, DefaultCopyOfRasterWithPropertiesAndMasks)
{
    // Several blocks per band, edge blocks included.
    std::unique_ptr<VOXADataset> poSrc(
        MEMDataset::Create("", 300, 170, 3, VDT_Byte, nullptr));
    ASSERT_NE(poSrc, nullptr);
    for (int i = 1; i <= 3; ++i)
        FillBand(poSrc->GetRasterBand(i), i + 1);
    double adfGT[6] = {10, 0.5, 0, 20, 0, -0.5};
    ASSERT_EQ(poSrc->SetGeoTransform(adfGT), QE_None);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    ASSERT_EQ(poSrc->SetSpatialRef(&oSRS), QE_None);
    poSrc->SetMetadataItem("AREA", "north");
    poSrc->SetMetadataItem("LINE_OFF", "5", "RPC");
    poSrc->SetMetadataItem("OTHER", "x", "private");

    poSrc->GetRasterBand(1)->SetDescription("red");
    poSrc->GetRasterBand(1)->SetMetadataItem("UNIT", "dn");
    VOXARasterBand *poB2 = poSrc->GetRasterBand(2);
    ASSERT_EQ(poB2->CreateMaskBand(0), QE_None);
    FillMask(poB2->GetMaskBand());

    ProgressLog oProgress;
    VOXADataset *poDst = MemDriver()->CreateCopy(
        "", poSrc.get(), FALSE, nullptr, ProgressLog::Func, &oProgress);
    ASSERT_NE(poDst, nullptr);

    ASSERT_EQ(poDst->GetRasterCount(), 3);
    EXPECT_EQ(poDst->GetRasterXSize(), 300);
    EXPECT_EQ(poDst->GetRasterYSize(), 170);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ReadBand(poDst->GetRasterBand(i)),
                  ReadBand(poSrc->GetRasterBand(i)))
            << "band " << i;

    double adfDstGT[6];
    ASSERT_EQ(poDst->GetGeoTransform(adfDstGT), QE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adfDstGT[i], adfGT[i]);
    ASSERT_NE(poDst->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDst->GetSpatialRef()->IsSame(&oSRS));
    EXPECT_STREQ(poDst->GetMetadataItem("AREA"), "north");
    EXPECT_STREQ(poDst->GetMetadataItem("LINE_OFF", "RPC"), "5");
    EXPECT_EQ(poDst->GetMetadataItem("OTHER", "private"), nullptr);

    EXPECT_STREQ(poDst->GetRasterBand(1)->GetDescription(), "red");
    EXPECT_STREQ(poDst->GetRasterBand(1)->GetMetadataItem("UNIT"), "dn");

    VOXARasterBand *poD2 = poDst->GetRasterBand(2);
    EXPECT_EQ(poD2->GetMaskFlags(), 0);
    EXPECT_EQ(ReadBand(poD2->GetMaskBand()), ReadBand(poB2->GetMaskBand()));
    EXPECT_EQ(poDst->GetRasterBand(3)->GetMaskFlags(), VMF_ALL_VALID);

    ASSERT_FALSE(oProgress.adf.empty());
    EXPECT_EQ(oProgress.adf.front(), 0.0);
    EXPECT_DOUBLE_EQ(oProgress.adf.back(), 1.0);
    for (size_t i = 1; i < oProgress.adf.size(); ++i)
        EXPECT_LE(oProgress.adf[i - 1], oProgress.adf[i]);

    VOXAClose(VOXADataset::ToHandle(poDst));
}

TEST(DatasetCopy, PerDatasetMaskAndIdentityGeotransform)
{
    std::unique_ptr<VOXADataset> poSrc(
        MEMDataset::Create("", 40, 30, 2, VDT_Byte, nullptr));
    ASSERT_NE(poSrc, nullptr);
    FillBand(poSrc->GetRasterBand(1), 3);
    FillBand(poSrc->GetRasterBand(2), 5);
    ASSERT_EQ(poSrc->CreateMaskBand(VMF_PER_DATASET), QE_None);
    FillMask(poSrc->GetRasterBand(1)->GetMaskBand());
    double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
    ASSERT_EQ(poSrc->SetGeoTransform(adfIdentity), QE_None);

    VOXADataset *poDst = MemDriver()->CreateCopy("", poSrc.get(), TRUE,
                                                  nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    double adfGT[6];
    EXPECT_NE(poDst->GetGeoTransform(adfGT), QE_None);
    for (int i = 1; i <= 2; ++i)
    {
        EXPECT_EQ(poDst->GetRasterBand(i)->GetMaskFlags(), VMF_PER_DATASET);
        EXPECT_EQ(ReadBand(poDst->GetRasterBand(i)->GetMaskBand()),
                  ReadBand(poSrc->GetRasterBand(1)->GetMaskBand()));
    }
    VOXAClose(VOXADataset::ToHandle(poDst));
}

namespace
{

/* A band that keeps its pixels and every property in memory. */
class PropBand : public VOXARasterBand
{
    std::vector<uint8_t> m_abyData{};

    uint8_t *Row(int nRow)
    {
        m_abyData.resize(static_cast<size_t>(nRasterXSize) * nRasterYSize);
        return m_abyData.data() + static_cast<size_t>(nRow) * nRasterXSize;
    }

  public:
    double m_dfOffset = 0;
    double m_dfScale = 1;
    bool m_bOffsetSet = false;
    bool m_bScaleSet = false;
    double m_dfNoData = 0;
    bool m_bNoDataSet = false;
    VOXAColorInterp m_eInterp = VCI_Undefined;
    QOXStringList m_aosCategories{};
    std::unique_ptr<VOXARasterAttributeTable> m_poRAT{};

    explicit PropBand(int nXSize)
    {
        eDataType = VDT_Byte;
        nBlockXSize = nXSize;
        nBlockYSize = 1;
    }

    double GetOffset(int *pbSuccess) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bOffsetSet;
        return m_dfOffset;
    }
    QOXErr SetOffset(double dfValue) override
    {
        m_dfOffset = dfValue;
        m_bOffsetSet = true;
        return QE_None;
    }
    double GetScale(int *pbSuccess) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bScaleSet;
        return m_dfScale;
    }
    QOXErr SetScale(double dfValue) override
    {
        m_dfScale = dfValue;
        m_bScaleSet = true;
        return QE_None;
    }
    double GetNoDataValue(int *pbSuccess) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bNoDataSet;
        return m_dfNoData;
    }
    QOXErr SetNoDataValue(double dfValue) override
    {
        m_dfNoData = dfValue;
        m_bNoDataSet = true;
        return QE_None;
    }
    VOXAColorInterp GetColorInterpretation() override
    {
        return m_eInterp;
    }
    QOXErr SetColorInterpretation(VOXAColorInterp eInterp) override
    {
        m_eInterp = eInterp;
        return QE_None;
    }
    char **GetCategoryNames() override
    {
        return m_aosCategories.List();
    }
    QOXErr SetCategoryNames(char **papszNames) override
    {
        m_aosCategories.Assign(QSLDuplicate(papszNames), TRUE);
        return QE_None;
    }
    VOXARasterAttributeTable *GetDefaultRAT() override
    {
        return m_poRAT.get();
    }
    QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poRAT) override
    {
        m_poRAT.reset(poRAT != nullptr ? poRAT->Clone() : nullptr);
        return QE_None;
    }

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pData) override
    {
        memcpy(pData, Row(nBlockYOff), static_cast<size_t>(nRasterXSize));
        return QE_None;
    }
    QOXErr IWriteBlock(int, int nBlockYOff, void *pData) override
    {
        memcpy(Row(nBlockYOff), pData, static_cast<size_t>(nRasterXSize));
        return QE_None;
    }
};

class PropDataset : public VOXADataset
{
  public:
    PropDataset(int nXSize, int nYSize, int nBandCount)
    {
        RasterInitialize(nXSize, nYSize);
        eAccess = VA_Update;
        for (int i = 1; i <= nBandCount; ++i)
            SetBand(i, new PropBand(nXSize));
    }
    PropBand *Band(int i)
    {
        return static_cast<PropBand *>(GetRasterBand(i));
    }
};

VOXADataset *PropCreate(const char *pszName, int nXSize, int nYSize,
                        int nBands, VOXADataType, QSLConstList)
{
    Log().aosCalls.push_back(std::string("create:") + pszName);
    return new PropDataset(nXSize, nYSize, nBands);
}

VOXADriver *NewPropDriver(const char *pszName)
{
    auto *poDriver = new VOXADriver();
    poDriver->SetDescription(pszName);
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->CreateFunc = PropCreate;
    poDriver->DeleteFunc = LoggedDelete;
    return poDriver;
}

}  // namespace

TEST(DatasetCopy, BandPropertiesAreCopied)
{
    ScopedDriver oDriver(NewPropDriver("DSVPROP"));
    PropDataset oSrc(5, 3, 2);
    FillBand(oSrc.GetRasterBand(1), 2);
    PropBand *poB1 = oSrc.Band(1);
    poB1->SetOffset(1.5);
    poB1->SetScale(2.0);
    poB1->SetNoDataValue(7);
    poB1->SetColorInterpretation(VCI_RedBand);
    char *apszCategories[] = {const_cast<char *>("water"),
                              const_cast<char *>("land"), nullptr};
    poB1->SetCategoryNames(apszCategories);
    // Neutral values are not copied.
    PropBand *poB2 = oSrc.Band(2);
    poB2->SetOffset(0.0);
    poB2->SetScale(1.0);

    VOXADataset *poDst = oDriver.get()->CreateCopy(
        "/vuqmem/dsv_props.tst", &oSrc, TRUE, nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    auto *poD1 = static_cast<PropBand *>(poDst->GetRasterBand(1));
    EXPECT_EQ(ReadBand(poD1), ReadBand(poB1));
    EXPECT_TRUE(poD1->m_bOffsetSet);
    EXPECT_EQ(poD1->m_dfOffset, 1.5);
    EXPECT_EQ(poD1->m_dfScale, 2.0);
    EXPECT_TRUE(poD1->m_bNoDataSet);
    EXPECT_EQ(poD1->m_dfNoData, 7.0);
    EXPECT_EQ(poD1->m_eInterp, VCI_RedBand);
    ASSERT_EQ(poD1->m_aosCategories.size(), 2);
    EXPECT_STREQ(poD1->m_aosCategories[1], "land");
    auto *poD2 = static_cast<PropBand *>(poDst->GetRasterBand(2));
    EXPECT_FALSE(poD2->m_bOffsetSet);
    EXPECT_FALSE(poD2->m_bScaleSet);
    EXPECT_FALSE(poD2->m_bNoDataSet);
    EXPECT_EQ(poD2->m_aosCategories.size(), 0);
    VOXAClose(VOXADataset::ToHandle(poDst));
}

TEST(DatasetCopy, LargeAttributeTablesAreLeftBehind)
{
    struct Case
    {
        int nRows;
        bool bCopied;
    };
    ScopedDriver oDriver(NewPropDriver("DSVRAT"));
    for (const Case &oCase : {Case{1024, false}, Case{1023, true}})
    {
        std::unique_ptr<VOXADataset> poSrc(new PropDataset(4, 4, 1));
        VOXADefaultRasterAttributeTable oRAT;
        for (int i = 0; i < 1024; ++i)
            oRAT.CreateColumn(QOXOPrintf("c%d", i).c_str(), VRFT_Integer,
                              VRFU_Generic);
        oRAT.SetRowCount(oCase.nRows);
        ASSERT_EQ(poSrc->GetRasterBand(1)->SetDefaultRAT(&oRAT), QE_None);

        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_rat.tst", poSrc.get(), FALSE, nullptr, nullptr,
            nullptr);
        ASSERT_NE(poDst, nullptr);
        const VOXARasterAttributeTable *poDstRAT =
            poDst->GetRasterBand(1)->GetDefaultRAT();
        EXPECT_EQ(poDstRAT != nullptr, oCase.bCopied) << oCase.nRows;
        if (poDstRAT != nullptr)
        {
            EXPECT_EQ(poDstRAT->GetRowCount(), oCase.nRows);
        }
        VOXAClose(VOXADataset::ToHandle(poDst));
    }
}

namespace
{

/* A band whose offset getter reports a warning. */
class WarningBand : public VOXARasterBand
{
  public:
    WarningBand()
    {
        eDataType = VDT_Byte;
        nBlockXSize = 8;
        nBlockYSize = 1;
    }
    double GetOffset(int *pbSuccess) override
    {
        QOXError(QE_Warning, QOXE_Generic, "offset is approximate");
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return 3.0;
    }

  protected:
    QOXErr IReadBlock(int, int, void *pData) override
    {
        memset(pData, 9, static_cast<size_t>(nBlockXSize) * nBlockYSize);
        return QE_None;
    }
};

class WarningDataset : public VOXADataset
{
  public:
    WarningDataset()
    {
        RasterInitialize(8, 4);
        SetBand(1, new WarningBand());
    }
};

}  // namespace

TEST(DatasetCopy, StrictCopyFailsOnAWarningAndDeletesTheTarget)
{
    ScopedDriver oDriver(NewPropDriver("DSVSTRICT"));
    WarningDataset oSrc;
    struct Case
    {
        int bStrict;
        const char *pszAppend;
        bool bSucceeds;
        bool bDeleted;
    };
    const Case aoCases[] = {
        {TRUE, nullptr, false, true},
        {TRUE, "APPEND_SUBDATASET=YES", false, false},
        {FALSE, nullptr, true, false},
    };
    for (const auto &oCase : aoCases)
    {
        Log().aosCalls.clear();
        const char *const apszOptions[] = {oCase.pszAppend, nullptr};
        ErrorCollector oErrors;
        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_strict.tst", &oSrc, oCase.bStrict, apszOptions,
            nullptr, nullptr);
        EXPECT_EQ(poDst != nullptr, oCase.bSucceeds) << oCase.bStrict;
        const bool bDeleted =
            voxatest::Contains(Log().aosCalls, "delete:/vuqmem/dsv_strict.tst");
        EXPECT_EQ(bDeleted, oCase.bDeleted) << oCase.bStrict;
        if (poDst != nullptr)
        {
            int bSuccess = FALSE;
            EXPECT_EQ(poDst->GetRasterBand(1)->GetOffset(&bSuccess), 3.0);
            EXPECT_EQ(ReadBand(poDst->GetRasterBand(1)),
                      std::vector<uint8_t>(32, 9));
            VOXAClose(VOXADataset::ToHandle(poDst));
        }
    }
}

TEST(DatasetCopy, KindMismatchesAreRefusedBeforeCreating)
{
    ScopedDriver oRasterDriver(NewRasterDriver("DSVRASTER"));

    VOXADriver oVectorOnly;
    oVectorOnly.SetDescription("DSVVECONLY");
    oVectorOnly.SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    VOXADriver oRasterOnly;
    oRasterOnly.SetDescription("DSVRASONLY");
    oRasterOnly.SetMetadataItem(VOXA_DCAP_RASTER, "YES");

    // A vector-only source into a raster-only driver.
    {
        StoreDataset oSrc;
        oSrc.SetDriver(&oVectorOnly);
        oSrc.AddLayer("l");
        Log().aosCalls.clear();
        ErrorCollector oErrors;
        EXPECT_EQ(oRasterDriver.get()->CreateCopy("/vuqmem/dsv_kind.tst", &oSrc,
                                                  FALSE, nullptr, nullptr,
                                                  nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                "Source driver is vector-only whereas output "
                                "driver is raster-only"));
        EXPECT_TRUE(Log().aosCalls.empty());
    }
    // Nothing at all to copy into a driver that cannot hold vectors.
    {
        StoreDataset oSrc;
        Log().aosCalls.clear();
        ErrorCollector oErrors;
        EXPECT_EQ(oRasterDriver.get()->CreateCopy("/vuqmem/dsv_kind.tst", &oSrc,
                                                  FALSE, nullptr, nullptr,
                                                  nullptr),
                  nullptr);
        EXPECT_TRUE(
            oErrors.Has(QE_Failure, QOXE_Unsupported,
                        "VOXADriver::DefaultCreateCopy does not support zero "
                        "band"));
        EXPECT_TRUE(Log().aosCalls.empty());
    }
    // A raster-only source into a vector-only driver.
    {
        auto *poRaw = new VOXADriver();
        poRaw->SetDescription("DSVVECTOR");
        poRaw->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
        poRaw->CreateFunc = MemCreate;
        ScopedDriver oVectorDriver(poRaw);
        voxatest::TestDataset oSrc(4, 4);
        oSrc.SetBand(1, new WarningBand());
        oSrc.SetDriver(&oRasterOnly);
        Log().aosCalls.clear();
        ErrorCollector oErrors;
        EXPECT_EQ(oVectorDriver.get()->CreateCopy("/vuqmem/dsv_kind.tst", &oSrc,
                                                  FALSE, nullptr, nullptr,
                                                  nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                "Source driver is raster-only whereas output "
                                "driver is vector-only"));
        EXPECT_TRUE(Log().aosCalls.empty());
    }
}

/* ------------------------------------------------------------------------ */
/*      Default copy of vectors                                             */
/* ------------------------------------------------------------------------ */

namespace
{

VOXADataset *CreateStoreDataset(VOXADriver *, const char *pszName,
                                QSLConstList)
{
    Log().aosCalls.push_back(std::string("createvector:") + pszName);
    auto *poDS = new StoreDataset();
    poDS->m_oCaps.insert("CreateLayer");
    return poDS;
}

}  // namespace

TEST(DatasetCopy, DefaultCopyOfVectorLayers)
{
    auto *poRaw = new VOXADriver();
    poRaw->SetDescription("DSVVEC");
    poRaw->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poRaw->CreateVectorOnlyFunc = CreateStoreDataset;
    ScopedDriver oDriver(poRaw);

    StoreDataset oSrc;
    oSrc.SetMetadataItem("SOURCE", "survey");
    for (const char *pszName : {"roads", "rivers"})
    {
        auto *poLayer = oSrc.AddLayer(pszName, wkbLineString);
        ZEKFieldDefn oField("kind", ZFTString);
        poLayer->GetLayerDefn()->AddFieldDefn(&oField);
        for (int i = 0; i < 3; ++i)
            poLayer->Add(i)->SetField(0, pszName);
    }

    Log().aosCalls.clear();
    VOXADataset *poDst = oDriver.get()->CreateCopy(
        "/vuqmem/dsv_vector.tst", &oSrc, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    EXPECT_EQ(Log().aosCalls,
              std::vector<std::string>{"createvector:/vuqmem/dsv_vector.tst"});
    EXPECT_EQ(poDst->GetDriver(), oDriver.get());
    EXPECT_STREQ(poDst->GetMetadataItem("SOURCE"), "survey");
    ASSERT_EQ(poDst->GetLayerCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        ZEKLayer *poLayer = poDst->GetLayer(i);
        EXPECT_STREQ(poLayer->GetName(), oSrc.GetLayer(i)->GetName());
        EXPECT_EQ(poLayer->GetGeomType(), wkbLineString);
        poLayer->ResetReading();
        int nCount = 0;
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            EXPECT_STREQ(poFeature->GetFieldAsString(0), poLayer->GetName());
            delete poFeature;
            ++nCount;
        }
        EXPECT_EQ(nCount, 3);
    }
    VOXAClose(VOXADataset::ToHandle(poDst));
}

/* ------------------------------------------------------------------------ */
/*      CreateCopy option preparation and a format's own copy               */
/* ------------------------------------------------------------------------ */

namespace
{

class PlainDataset : public VOXADataset
{
};

VOXADataset *LoggedCreateCopy(const char *pszName, VOXADataset *, int,
                              QSLConstList papszOptions, VOXAProgressCallback,
                              void *)
{
    Log().aosCalls.push_back(std::string("createcopy:") + pszName);
    Log().aosCopyOptions.clear();
    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr; ++i)
        Log().aosCopyOptions.emplace_back(papszOptions[i]);
    return new PlainDataset();
}

bool IsListedAsOpen(VOXADataset *poDS)
{
    int nCount = 0;
    VOXADataset **papoDS = VOXADataset::GetOpenDatasets(&nCount);
    for (int i = 0; i < nCount; ++i)
        if (papoDS[i] == poDS)
            return true;
    return false;
}

}  // namespace

TEST(DatasetCopy, InterleavingIsCarriedOverWhenNothingElseWasAsked)
{
    auto MakeDriver = [](const char *pszValues)
    {
        auto *poDriver = new VOXADriver();
        poDriver->SetDescription("DSVINTERLEAVE");
        poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
        poDriver->SetMetadataItem(
            VOXA_DMD_CREATIONOPTIONLIST,
            QOXOPrintf("<CreationOptionList>"
                       "<Option name='COMPRESS' type='string'/>"
                       "<Option name='interleave' type='string-select'>%s"
                       "</Option></CreationOptionList>",
                       pszValues)
                .c_str());
        poDriver->CreateCopyFunc = LoggedCreateCopy;
        return poDriver;
    };
    struct Case
    {
        const char *pszOffered;
        const char *pszSrcInterleave;
        int nBands;
        const char *pszOption;
        std::vector<std::string> aosExpected;
    };
    const char *BIP_BIL = "<Value>BIP</Value><Value>BIL</Value>";
    const Case aoCases[] = {
        {BIP_BIL, "PIXEL", 3, nullptr,
         {"INTERLEAVE=BIP", "@INTERLEAVE_ADDED_AUTOMATICALLY=YES"}},
        {"<Value>BIP</Value><Value>PIXEL</Value>", "PIXEL", 3, nullptr,
         {"INTERLEAVE=PIXEL", "@INTERLEAVE_ADDED_AUTOMATICALLY=YES"}},
        {BIP_BIL, "LINE", 2, nullptr,
         {"INTERLEAVE=BIL", "@INTERLEAVE_ADDED_AUTOMATICALLY=YES"}},
        {BIP_BIL, "PIXEL", 3, "COMPRESS=LZW", {"COMPRESS=LZW"}},
        {BIP_BIL, "PIXEL", 3, "COMPRESS=none",
         {"COMPRESS=none", "INTERLEAVE=BIP",
          "@INTERLEAVE_ADDED_AUTOMATICALLY=YES"}},
        {BIP_BIL, "PIXEL", 3, "INTERLEAVE=BAND", {"INTERLEAVE=BAND"}},
        {BIP_BIL, "BAND", 3, nullptr, {}},
        {BIP_BIL, "PIXEL", 1, nullptr, {}},
    };
    for (const auto &oCase : aoCases)
    {
        ScopedDriver oDriver(MakeDriver(oCase.pszOffered));
        std::unique_ptr<VOXADataset> poSrc(
            MEMDataset::Create("", 2, 2, oCase.nBands, VDT_Byte, nullptr));
        poSrc->SetMetadataItem("INTERLEAVE", oCase.pszSrcInterleave,
                               "IMAGE_STRUCTURE");
        const char *const apszOptions[] = {oCase.pszOption, nullptr};
        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_interleave.tst", poSrc.get(), FALSE, apszOptions,
            nullptr, nullptr);
        ASSERT_NE(poDst, nullptr);
        EXPECT_EQ(Log().aosCopyOptions, oCase.aosExpected)
            << oCase.pszOffered << " " << oCase.pszSrcInterleave << " "
            << (oCase.pszOption ? oCase.pszOption : "");
        VOXAClose(VOXADataset::ToHandle(poDst));
    }
}

TEST(DatasetCopy, FormatCopyFunctionGetsPreparedOptions)
{
    auto *poRaw = NewRasterDriver("DSVOWNCOPY");
    poRaw->CreateCopyFunc = LoggedCreateCopy;
    ScopedDriver oDriver(poRaw);
    std::unique_ptr<VOXADataset> poSrc(
        MEMDataset::Create("", 2, 2, 1, VDT_Byte, nullptr));

    // Private options are taken out; the result is described and listed.
    {
        Log().aosCalls.clear();
        const char *const apszOptions[] = {"A=1", "QUIET_DELETE_ON_CREATE_COPY=NO",
                                           "B=2", nullptr};
        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_own.tst", poSrc.get(), FALSE, apszOptions, nullptr,
            nullptr);
        ASSERT_NE(poDst, nullptr);
        EXPECT_EQ(Log().aosCalls,
                  std::vector<std::string>{"createcopy:/vuqmem/dsv_own.tst"});
        EXPECT_EQ(Log().aosCopyOptions, (std::vector<std::string>{"A=1", "B=2"}));
        EXPECT_STREQ(poDst->GetDescription(), "/vuqmem/dsv_own.tst");
        EXPECT_EQ(poDst->GetDriver(), oDriver.get());
        EXPECT_TRUE(IsListedAsOpen(poDst));
        VOXAClose(VOXADataset::ToHandle(poDst));
    }
    // An internal dataset stays out of the open list.
    {
        const char *const apszOptions[] = {"_INTERNAL_DATASET=YES", nullptr};
        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_own.tst", poSrc.get(), FALSE, apszOptions, nullptr,
            nullptr);
        ASSERT_NE(poDst, nullptr);
        EXPECT_TRUE(Log().aosCopyOptions.empty());
        EXPECT_FALSE(IsListedAsOpen(poDst));
        delete poDst;
    }
    // The default copy can be forced.
    {
        QOXConfigOptionSetter oSetter("VOXA_DEFAULT_CREATE_COPY", "YES", false);
        Log().aosCalls.clear();
        VOXADataset *poDst = oDriver.get()->CreateCopy(
            "/vuqmem/dsv_own.tst", poSrc.get(), FALSE, nullptr, nullptr,
            nullptr);
        ASSERT_NE(poDst, nullptr);
        EXPECT_EQ(Log().aosCalls,
                  std::vector<std::string>{"create:/vuqmem/dsv_own.tst"});
        VOXAClose(VOXADataset::ToHandle(poDst));
    }
}

TEST(DatasetCopy, FlatCreateCopyChecksHandles)
{
    ErrorCollector oErrors;
    std::unique_ptr<VOXADataset> poSrc(
        MEMDataset::Create("", 2, 2, 1, VDT_Byte, nullptr));
    EXPECT_EQ(VOXACreateCopy(nullptr, "x", VOXADataset::ToHandle(poSrc.get()),
                             FALSE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hDriver' is NULL in 'VOXACreateCopy'.\n"));
    EXPECT_EQ(VOXACreateCopy(VOXADriver::ToHandle(MemDriver()), "x", nullptr,
                             FALSE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hSrcDS' is NULL in 'VOXACreateCopy'.\n"));

    VOXADatasetH hCopy =
        VOXACreateCopy(VOXADriver::ToHandle(MemDriver()), "",
                       VOXADataset::ToHandle(poSrc.get()), FALSE, nullptr,
                       nullptr, nullptr);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(VOXAGetRasterCount(hCopy), 1);
    VOXAClose(hCopy);
}

/* ------------------------------------------------------------------------ */
/*      Replacing a target that shares files with the source                */
/* ------------------------------------------------------------------------ */

namespace
{

/* A "LISTDS" file names other files, one a line; the dataset's files are
 * the list file and the files it names. */
class ListDataset : public VOXADataset
{
  public:
    std::vector<std::string> m_aosFiles{};
    char **GetFileList() override
    {
        char **papszList = QSLAddString(nullptr, GetDescription());
        for (const auto &osFile : m_aosFiles)
            papszList = QSLAddString(papszList, osFile.c_str());
        return papszList;
    }
};

int ListIdentify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->pabyHeader != nullptr &&
           STARTS_WITH(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                       "LISTDS");
}

VOXADataset *ListOpen(VOXAOpenInfo *poOpenInfo)
{
    if (!ListIdentify(poOpenInfo))
        return nullptr;
    auto *poDS = new ListDataset();
    char **papszLines = QSLTokenizeString2(
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader), "\n", 0);
    for (int i = 1; papszLines != nullptr && papszLines[i] != nullptr; ++i)
        poDS->m_aosFiles.emplace_back(papszLines[i]);
    QSLDestroy(papszLines);
    return poDS;
}

VOXADataset *ListCreateCopy(const char *pszName, VOXADataset *, int,
                            QSLConstList, VOXAProgressCallback, void *)
{
    voxatest::WriteFile(pszName, "LISTDS\n");
    return new ListDataset();
}

bool Exists(const char *pszPath)
{
    VUQStatBufL sStat;
    return VUQStatL(pszPath, &sStat) == 0;
}

}  // namespace

TEST(DatasetCopy, ReplacingATargetKeepsTheSourceFiles)
{
    auto *poRaw = new VOXADriver();
    poRaw->SetDescription("DSVLIST");
    poRaw->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poRaw->IdentifyFunc = ListIdentify;
    poRaw->OpenFunc = ListOpen;
    poRaw->CreateCopyFunc = ListCreateCopy;
    ScopedDriver oDriver(poRaw);

    const std::string osDir = "/vuqmem/dsvkeep/";
    voxatest::WriteFile(osDir + "src.bin", "source pixels");
    voxatest::WriteFile(osDir + "src.lst", "LISTDS\n" + osDir + "src.bin\n");
    // The target lists the source's own file beside one of its own.
    voxatest::WriteFile(osDir + "dst.lst", "LISTDS\n" + osDir + "src.bin\n" +
                                               osDir + "dst.bin\n");
    voxatest::WriteFile(osDir + "dst.bin", "target pixels");
    // A target that has nothing in common with the source.
    voxatest::WriteFile(osDir + "other.lst", "LISTDS\n" + osDir + "other.bin\n");
    voxatest::WriteFile(osDir + "other.bin", "other pixels");

    VOXADatasetH hSrc = VOXAOpenEx((osDir + "src.lst").c_str(), VOXA_OF_RASTER,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(hSrc, nullptr);
    VOXADataset *poSrc = VOXADataset::FromHandle(hSrc);
    ASSERT_EQ(poSrc->GetDriver(), oDriver.get());

    VOXADataset *poDst = oDriver.get()->CreateCopy(
        (osDir + "dst.lst").c_str(), poSrc, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    VOXAClose(VOXADataset::ToHandle(poDst));
    EXPECT_TRUE(Exists((osDir + "src.bin").c_str()));
    EXPECT_FALSE(Exists((osDir + "dst.bin").c_str()));

    poDst = oDriver.get()->CreateCopy((osDir + "other.lst").c_str(), poSrc,
                                      FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    VOXAClose(VOXADataset::ToHandle(poDst));
    EXPECT_FALSE(Exists((osDir + "other.bin").c_str()));
    EXPECT_TRUE(Exists((osDir + "src.bin").c_str()));

    VOXAClose(hSrc);
    VUQRmdirRecursive(osDir.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Multidimensional copy                                               */
/* ------------------------------------------------------------------------ */

TEST(DatasetCopy, MultidimensionalSourceCopiesItsRootGroup)
{
    std::unique_ptr<VOXADataset> poSrc(
        MEMDataset::CreateMultiDimensional("", nullptr, nullptr));
    ASSERT_NE(poSrc, nullptr);
    auto poRoot = poSrc->GetRootGroup();
    ASSERT_NE(poRoot, nullptr);
    auto poDim = poRoot->CreateDimension("x", std::string(), std::string(), 4);
    ASSERT_NE(poDim, nullptr);
    auto poArray = poRoot->CreateMDArray(
        "values", {poDim}, VOXAExtendedDataType::Create(VDT_Float64));
    ASSERT_NE(poArray, nullptr);
    const double adfIn[4] = {1.5, -2, 3.25, 8};
    const uint64_t anStart[1] = {0};
    const size_t anCount[1] = {4};
    ASSERT_TRUE(poArray->Write(anStart, anCount, nullptr, nullptr,
                               VOXAExtendedDataType::Create(VDT_Float64),
                               adfIn));

    VOXADataset *poDst = MemDriver()->CreateCopy("", poSrc.get(), FALSE,
                                                  nullptr, nullptr, nullptr);
    ASSERT_NE(poDst, nullptr);
    auto poDstRoot = poDst->GetRootGroup();
    ASSERT_NE(poDstRoot, nullptr);
    auto poDstArray = poDstRoot->OpenMDArray("values");
    ASSERT_NE(poDstArray, nullptr);
    double adfOut[4] = {0, 0, 0, 0};
    ASSERT_TRUE(poDstArray->Read(anStart, anCount, nullptr, nullptr,
                                 VOXAExtendedDataType::Create(VDT_Float64),
                                 adfOut));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(adfOut[i], adfIn[i]);
    delete poDst;
}
