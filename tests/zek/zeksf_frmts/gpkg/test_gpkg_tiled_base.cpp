// The tiled raster base of the SQLite tile stores, written and read through
// a test-only host over a plain tiles table (rows numbered from the top).
// The stored tiles are decoded by Pillow and tifffile and assembled with
// numpy: tile formats and band layouts per tile, partial edge tiles, empty
// tiles removed, coverage tiles with their ancillary records, and writes
// shifted against the tile grid going through the partial-tiles store.
#include "../../../../zek/zeksf_frmts/gpkg/gpkgmbtilescommon.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr int ZOOM = 5;

/* A tile store of one zoom level over a plain "tiles" table. */
class TestTileHost final : public VOXAPamDataset,
                           public VOXAGPKGMBTilesLikePseudoDataset
{
    sqlite3 *m_hDB = nullptr;
    bool m_bInFlush = false;

  public:
    int m_nBegin = 0;
    int m_nCommit = 0;

    TestTileHost(const std::string &osFile, bool bUpdate, int nXSize,
                 int nYSize, int nBands, int nTile, int nX0, int nY0,
                 TileFormat eTF, VOXADataType eDT = VDT_Byte)
    {
        sqlite3_open(osFile.c_str(), &m_hDB);
        sqlite3_exec(m_hDB,
                     "CREATE TABLE IF NOT EXISTS tiles (id INTEGER PRIMARY "
                     "KEY, zoom_level INTEGER, tile_column INTEGER, tile_row "
                     "INTEGER, tile_data BLOB, UNIQUE (zoom_level, "
                     "tile_column, tile_row));"
                     "CREATE TABLE IF NOT EXISTS "
                     "gpkg_2d_gridded_tile_ancillary (id INTEGER PRIMARY "
                     "KEY, tpudt_name TEXT, tpudt_id INTEGER, scale REAL, "
                     "offset REAL, min REAL, max REAL, mean REAL, std_dev "
                     "REAL)",
                     nullptr, nullptr, nullptr);
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
        eAccess = bUpdate ? VA_Update : VA_ReadOnly;
        SetDescription(osFile.c_str());
        m_osRasterTable = "tiles";
        m_nZoomLevel = ZOOM;
        m_nTileMatrixWidth = 1 << ZOOM;
        m_nTileMatrixHeight = 1 << ZOOM;
        m_nShiftXTiles = static_cast<int>(std::floor(double(nX0) / nTile));
        m_nShiftXPixelsMod = nX0 - nTile * m_nShiftXTiles;
        m_nShiftYTiles = static_cast<int>(std::floor(double(nY0) / nTile));
        m_nShiftYPixelsMod = nY0 - nTile * m_nShiftYTiles;
        AssignDataType(eDT);
        m_eTF = eTF;
        const size_t nPlanes = eDT == VDT_Byte ? 4 : 1;
        m_pabyCachedTiles = static_cast<uint8_t *>(VUQMalloc(
            4 * nPlanes * nTile * nTile * VOXAGetDataTypeSizeBytes(eDT)));
        for (int i = 1; i <= nBands; ++i)
            SetBand(i, new VOXAGPKGMBTilesLikeRasterBand(this, nTile, nTile));
        m_bNew = true;
    }
    ~TestTileHost() override
    {
        VOXAPamDataset::FlushCache(true);
        ClosePartialTilesStore();
        sqlite3_close(m_hDB);
    }
    TestTileHost(const TestTileHost &) = delete;
    TestTileHost &operator=(const TestTileHost &) = delete;

    void SetNoData(double dfNoData)
    {
        for (int i = 1; i <= nBands; ++i)
            static_cast<VOXAGPKGMBTilesLikeRasterBand *>(GetRasterBand(i))
                ->RecordNoDataValue(dfNoData);
    }
    void SetNull16(uint16_t us)
    {
        m_usGPKGNull = us;
    }
    void SetPNGSupports2Bands(bool b)
    {
        m_bPNGSupports2Bands = b;
    }
    int InsertionCount() const
    {
        return m_nTileInsertionCount;
    }

    QOXErr FlushCachesWithStatus(bool bAtClosing) override
    {
        if (m_bInFlush)
            return QE_None;
        m_bInFlush = true;
        VOXAPamDataset::FlushCache(bAtClosing);
        const QOXErr eErr = FlushPendingTiles();
        m_bInFlush = false;
        return eErr;
    }
    int GetTileBandCount() const override
    {
        return nBands;
    }
    VOXARasterBand *GetTileBand(int nBand) override
    {
        return GetRasterBand(nBand);
    }
    sqlite3 *GetTileDB() override
    {
        return m_hDB;
    }
    bool IsUpdateMode() override
    {
        return eAccess == VA_Update;
    }
    bool CanWriteTiles() override
    {
        return eAccess == VA_Update;
    }
    ZEKErrorCode BeginTileTransaction() override
    {
        ++m_nBegin;
        return sqlite3_exec(m_hDB, "BEGIN", nullptr, nullptr, nullptr) ==
                       SQLITE_OK
                   ? ZEKERR_NONE
                   : ZEKERR_FAILURE;
    }
    ZEKErrorCode CommitTileTransaction() override
    {
        ++m_nCommit;
        return sqlite3_exec(m_hDB, "COMMIT", nullptr, nullptr, nullptr) ==
                       SQLITE_OK
                   ? ZEKERR_NONE
                   : ZEKERR_FAILURE;
    }
    const char *GetTileStoreFilename() override
    {
        return GetDescription();
    }
    int ToTopOriginRow(int nRow) const override
    {
        return nRow;
    }
};

/* What Pillow (and tifffile) make of the stored tiles: per tile its image
 * mode, and the mosaic of the tile matrix from column 0 and row 0, as RGBA
 * planes (Byte) or one plane of the coverage type. */
struct StoredTiles
{
    std::map<std::pair<int, int>, std::string> oModes{};
    int nCols = 0, nRows = 0;
    std::string osRaw{};

    /* Mode of tile (c, r), empty when it is not stored. */
    std::string Mode(int c, int r) const
    {
        const auto oIter = oModes.find({c, r});
        return oIter == oModes.end() ? std::string() : oIter->second;
    }
};

bool DecodeStoredTiles(const std::string &osDB, int nTile, int nCols,
                       int nRows, const char *pszKind, StoredTiles &sOut)
{
    const std::string osRaw = osDB + ".raw";
    std::ostringstream os;
    os << "import sqlite3, io\nimport numpy as np\nfrom PIL import Image\n"
          "import tifffile\n"
          "T, C, R = "
       << nTile << ", " << nCols << ", " << nRows << "\nkind = '" << pszKind
       << "'\ndb = sqlite3.connect('" << osDB << "')\n"
       << R"PY(
if kind == 'byte':
    mosaic = np.zeros((4, R * T, C * T), np.uint8)
elif kind == 'uint16':
    mosaic = np.zeros((R * T, C * T), np.uint16)
else:
    mosaic = np.zeros((R * T, C * T), np.float32)
for (c, r, data) in db.execute('SELECT tile_column, tile_row, tile_data FROM tiles WHERE zoom_level = 5 ORDER BY tile_row, tile_column'):
    if data[:4] in (b'II*\x00', b'MM\x00*'):
        # tifffile reads the layout, Pillow the pixels (LZW)
        with tifffile.TiffFile(io.BytesIO(data)) as tf:
            page = tf.pages[0]
            print(c, r, 'TIFF_%d_%d' % (int(page.compression), page.tags['RowsPerStrip'].value))
        mosaic[r * T:(r + 1) * T, c * T:(c + 1) * T] = np.asarray(Image.open(io.BytesIO(data)), np.float32)
        continue
    im = Image.open(io.BytesIO(data))
    print(c, r, im.format + '_' + im.mode)
    if kind != 'byte':
        mosaic[r * T:(r + 1) * T, c * T:(c + 1) * T] = np.asarray(im).astype(np.uint16)
        continue
    if im.mode == 'P':
        im = im.convert('RGBA')
    a = np.asarray(im)
    if im.mode == 'L':
        a = np.dstack([a, a, a, np.full(a.shape, 255, np.uint8)])
    elif im.mode == 'LA':
        a = np.dstack([a[:, :, 0], a[:, :, 0], a[:, :, 0], a[:, :, 1]])
    elif im.mode == 'RGB':
        a = np.dstack([a, np.full(a.shape[:2], 255, np.uint8)])
    mosaic[:, r * T:(r + 1) * T, c * T:(c + 1) * T] = a.transpose(2, 0, 1)
)PY"
       << "mosaic.tofile('" << osRaw << "')\n";
    std::string osOut;
    if (!voxatest::RunPythonScript(os.str(), osOut))
    {
        ADD_FAILURE() << osOut;
        return false;
    }
    std::istringstream is(osOut);
    int c, r;
    std::string osMode;
    while (is >> c >> r >> osMode)
        sOut.oModes[{c, r}] = osMode;
    sOut.nCols = nCols;
    sOut.nRows = nRows;
    sOut.osRaw = voxatest::ReadWholeFile(osRaw);
    VUQUnlink(osRaw.c_str());
    return true;
}

/* Smooth test image, band-sequential; alpha (4th band) from pfnAlpha. */
std::vector<uint8_t> MakeImage(int nW, int nH, int nBands,
                               int (*pfnAlpha)(int x, int y) = nullptr)
{
    std::vector<uint8_t> aby(static_cast<size_t>(nW) * nH * nBands);
    for (int b = 0; b < nBands; ++b)
        for (int y = 0; y < nH; ++y)
            for (int x = 0; x < nW; ++x)
            {
                int v = static_cast<int>(
                    128 + 100 * std::sin(x / 11.0 + b) * std::cos(y / 13.0 - b));
                const bool bAlpha = (nBands == 2 || nBands == 4) &&
                                    b == nBands - 1;
                if (bAlpha)
                    v = pfnAlpha ? pfnAlpha(x, y) : 255;
                aby[(static_cast<size_t>(b) * nH + y) * nW + x] =
                    static_cast<uint8_t>(v);
            }
    return aby;
}

/* Largest difference between the written image and the decoded mosaic at
 * (x + nX0, y + nY0); grey rasters are compared on red, alpha where the
 * raster has one. */
int CompareWithMosaic(const std::vector<uint8_t> &abyImg, int nW, int nH,
                      int nBands, int nX0, int nY0, const StoredTiles &s,
                      int nTile, bool bSkipTransparent = true)
{
    const size_t nMW = static_cast<size_t>(s.nCols) * nTile;
    const size_t nMH = static_cast<size_t>(s.nRows) * nTile;
    const uint8_t *pabyM = reinterpret_cast<const uint8_t *>(s.osRaw.data());
    int nMax = 0;
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
        {
            const size_t X = x + nX0, Y = y + nY0;
            const bool bHasAlpha = nBands == 2 || nBands == 4;
            const int nAlpha =
                bHasAlpha ? abyImg[((nBands - 1) * size_t(nH) + y) * nW + x]
                          : 255;
            if (bSkipTransparent && nAlpha == 0)
                continue;
            const int nColorBands = bHasAlpha ? nBands - 1 : nBands;
            for (int b = 0; b < nColorBands; ++b)
            {
                const int nExp = abyImg[(size_t(b) * nH + y) * nW + x];
                const int nGot = pabyM[b * nMW * nMH + Y * nMW + X];
                nMax = std::max(nMax, std::abs(nExp - nGot));
            }
            const int nGotAlpha = pabyM[3 * nMW * nMH + Y * nMW + X];
            nMax = std::max(nMax, std::abs(nAlpha - nGotAlpha));
        }
    return nMax;
}

class GPKGTiledBaseTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

struct WriteCase
{
    const char *pszName;
    int nBands;
    TileFormat eTF;
    int nX0, nY0;
    int nTolerance;
    /* expected mode of tile (0,0) and of the bottom-right tile */
    const char *pszInnerMode;
    const char *pszEdgeMode;
};

TEST_F(GPKGTiledBaseTest, WrittenTilesDecodeToTheWrittenPixels)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    static const WriteCase asCases[] = {
        {"png_rgb", 3, PNG, 0, 0, 0, "PNG_RGB", "PNG_RGBA"},
        {"png_jpeg_rgb", 3, PNG_JPEG, 0, 0, 16, "JPEG_RGB", "PNG_RGBA"},
        {"jpeg_grey", 1, JPEG, 0, 0, 16, "JPEG_L", "JPEG_L"},
        {"png_grey", 1, PNG, 0, 0, 0, "PNG_L", "PNG_LA"},
        {"png8_rgb", 3, PNG8, 0, 0, 24, "PNG_P", "PNG_RGBA"},
        {"png_rgba", 4, PNG, 0, 0, 0, "PNG_RGB", "PNG_RGBA"},
        {"png_greyalpha", 2, PNG, 0, 0, 0, "PNG_L", "PNG_LA"},
        {"shifted_png_rgb", 3, PNG, 20, 40, 0, "PNG_RGBA", "PNG_RGBA"},
        {"shifted_png_rgba", 4, PNG, 37, 5, 0, "PNG_RGBA", "PNG_RGBA"},
        {"negative_shift_png_rgb", 3, PNG, -10, -70, 0, "", ""},
    };
    const int nTile = 64, nW = 150, nH = 130;
    voxatest::ScratchDir oDir("gpkg_tiled_write");
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osDB = oDir.Path(std::string(sCase.pszName) + ".db");
        const std::vector<uint8_t> abyImg = MakeImage(nW, nH, sCase.nBands);
        {
            TestTileHost oHost(osDB, true, nW, nH, sCase.nBands, nTile,
                               sCase.nX0, sCase.nY0, sCase.eTF);
            // Two passes of half the rows each, so that shifted tiles get
            // their parts from several writes.
            std::vector<int> anBands;
            for (int i = 1; i <= sCase.nBands; ++i)
                anBands.push_back(i);
            for (int nPass = 0; nPass < 2; ++nPass)
            {
                const int nY = nPass == 0 ? 0 : nH / 2;
                const int nRows = nPass == 0 ? nH / 2 : nH - nH / 2;
                ASSERT_EQ(oHost.RasterIO(
                              VF_Write, 0, nY, nW, nRows,
                              const_cast<uint8_t *>(abyImg.data()) +
                                  static_cast<size_t>(nY) * nW,
                              nW, nRows, VDT_Byte, sCase.nBands,
                              anBands.data(), 1, nW,
                              static_cast<int64_t>(nW) * nH, nullptr),
                          QE_None);
            }
            oHost.FlushCache(false);
            EXPECT_EQ(oHost.InsertionCount(), 0);
        }
        // The partial-tiles store went away with the dataset.
        VUQStatRecord sStat;
        EXPECT_NE(VUQStatL(QOXResetExtension(osDB.c_str(), "partial_tiles.db"),
                           &sStat),
                  0);

        const int nX0 = sCase.nX0 - 64 * static_cast<int>(std::floor(sCase.nX0 / 64.0));
        const int nY0 = sCase.nY0 - 64 * static_cast<int>(std::floor(sCase.nY0 / 64.0));
        const int nShiftTX = static_cast<int>(std::floor(sCase.nX0 / 64.0));
        const int nShiftTY = static_cast<int>(std::floor(sCase.nY0 / 64.0));
        if (nShiftTX < 0 || nShiftTY < 0)
        {
            // Parts falling before the tile matrix are dropped; the tiles
            // inside still hold the pixels.
            StoredTiles s;
            ASSERT_TRUE(DecodeStoredTiles(osDB, nTile, 4, 2, "byte", s));
            EXPECT_EQ(s.oModes.count({0, 0}), 1u);
            continue;
        }
        const int nCols = nShiftTX + (nX0 + nW + nTile - 1) / nTile;
        const int nRows = nShiftTY + (nY0 + nH + nTile - 1) / nTile;
        StoredTiles s;
        ASSERT_TRUE(DecodeStoredTiles(osDB, nTile, nCols, nRows, "byte", s));
        EXPECT_EQ(static_cast<int>(s.oModes.size()),
                  (nCols - nShiftTX) * (nRows - nShiftTY));
        EXPECT_EQ(s.Mode(nShiftTX, nShiftTY), sCase.pszInnerMode);
        EXPECT_EQ(s.Mode(nCols - 1, nRows - 1), sCase.pszEdgeMode);
        EXPECT_LE(CompareWithMosaic(abyImg, nW, nH, sCase.nBands,
                                    sCase.nX0, sCase.nY0, s, nTile),
                  sCase.nTolerance);

        // Read back through the base: lossless formats give the pixels.
        if (sCase.nTolerance == 0)
        {
            TestTileHost oReader(osDB, false, nW, nH, sCase.nBands, nTile,
                                 sCase.nX0, sCase.nY0, sCase.eTF);
            std::vector<uint8_t> abyBack(abyImg.size());
            ASSERT_EQ(oReader.RasterIO(VF_Read, 0, 0, nW, nH, abyBack.data(),
                                       nW, nH, VDT_Byte, sCase.nBands,
                                       nullptr, 0, 0, 0, nullptr),
                      QE_None);
            EXPECT_TRUE(abyBack == abyImg);
        }
    }
}

TEST_F(GPKGTiledBaseTest, ShiftedWritesGiveTheSameTilesAsAlignedWrites)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    // The same 4-band content placed at pixel (96, 32) of the tile matrix,
    // once through a raster aligned on the tiles (its origin at tile (1, 0))
    // and once through a raster whose origin is shifted by (32, 32).
    const int nTile = 64;
    voxatest::ScratchDir oDir("gpkg_tiled_shift");
    const std::vector<uint8_t> abyImg = MakeImage(
        128, 128, 4, [](int x, int y) { return (x + y) % 5 == 0 ? 0 : 255; });
    const std::string osShifted = oDir.Path("shifted.db");
    {
        TestTileHost oHost(osShifted, true, 128, 128, 4, nTile, 96, 32, PNG);
        ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 128, 128,
                                 const_cast<uint8_t *>(abyImg.data()), 128,
                                 128, VDT_Byte, 4, nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    // Aligned: a 192 x 192 raster at (64, 0) holding the image at (32, 32)
    // and transparent pixels elsewhere.
    std::vector<uint8_t> abyBig(192 * 192 * 4, 0);
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < 128; ++y)
            memcpy(&abyBig[(b * 192 + y + 32) * 192 + 32],
                   &abyImg[(b * 128 + y) * 128], 128);
    const std::string osAligned = oDir.Path("aligned.db");
    {
        TestTileHost oHost(osAligned, true, 192, 192, 4, nTile, 64, 0, PNG);
        ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 192, 192, abyBig.data(), 192,
                                 192, VDT_Byte, 4, nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    StoredTiles sShifted, sAligned;
    ASSERT_TRUE(DecodeStoredTiles(osShifted, nTile, 4, 3, "byte", sShifted));
    ASSERT_TRUE(DecodeStoredTiles(osAligned, nTile, 4, 3, "byte", sAligned));
    EXPECT_EQ(sShifted.oModes, sAligned.oModes);
    EXPECT_TRUE(sShifted.osRaw == sAligned.osRaw);
}

TEST_F(GPKGTiledBaseTest, EmptyAndOpaqueTiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    const int nTile = 64;
    voxatest::ScratchDir oDir("gpkg_tiled_alpha");
    const std::string osDB = oDir.Path("alpha.db");
    // Tile (0,0) transparent, (1,0) opaque, (0,1) mixed, (1,1) opaque.
    auto pfnAlpha = [](int x, int y) -> int
    {
        if (x < 64 && y < 64)
            return 0;
        if (x < 64 && y >= 64)
            return (x % 2) ? 255 : 100;
        return 255;
    };
    std::vector<uint8_t> abyImg = MakeImage(128, 128, 4, pfnAlpha);
    {
        TestTileHost oHost(osDB, true, 128, 128, 4, nTile, 0, 0, PNG_JPEG);
        // An opaque tile stored first at (0,0), then made transparent.
        std::vector<uint8_t> abyOpaque = MakeImage(128, 128, 4);
        ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 128, 128, abyOpaque.data(),
                                 128, 128, VDT_Byte, 4, nullptr, 0, 0, 0,
                                 nullptr),
                  QE_None);
        oHost.FlushCache(false);
        ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 128, 128, abyImg.data(), 128,
                                 128, VDT_Byte, 4, nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    StoredTiles s;
    ASSERT_TRUE(DecodeStoredTiles(osDB, nTile, 2, 2, "byte", s));
    EXPECT_EQ(s.oModes.count({0, 0}), 0u);
    EXPECT_EQ(s.Mode(1, 0), "JPEG_RGB");
    EXPECT_EQ(s.Mode(0, 1), "PNG_RGBA");
    EXPECT_EQ(s.Mode(1, 1), "JPEG_RGB");
    EXPECT_LE(CompareWithMosaic(abyImg, 128, 128, 4, 0, 0, s, nTile), 16);

    // Grey and alpha: opaque as one band, mixed as two, or as four when
    // the store says PNG takes no two-band images.
    for (bool b2Bands : {true, false})
    {
        SCOPED_TRACE(b2Bands);
        const std::string osGA = oDir.Path(b2Bands ? "ga2.db" : "ga4.db");
        std::vector<uint8_t> abyGA = MakeImage(
            128, 64, 2, [](int x, int) { return x < 64 ? 255 : x % 256; });
        {
            TestTileHost oHost(osGA, true, 128, 64, 2, nTile, 0, 0, PNG);
            oHost.SetPNGSupports2Bands(b2Bands);
            ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 128, 64, abyGA.data(),
                                     128, 64, VDT_Byte, 2, nullptr, 0, 0, 0,
                                     nullptr),
                      QE_None);
        }
        StoredTiles sGA;
        ASSERT_TRUE(DecodeStoredTiles(osGA, nTile, 2, 1, "byte", sGA));
        EXPECT_EQ(sGA.Mode(0, 0), b2Bands ? "PNG_L" : "PNG_RGB");
        EXPECT_EQ(sGA.Mode(1, 0), b2Bands ? "PNG_LA" : "PNG_RGBA");
        EXPECT_EQ(CompareWithMosaic(abyGA, 128, 64, 2, 0, 0, sGA, nTile, false),
                  0);
    }
}

TEST_F(GPKGTiledBaseTest, CoverageTiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    const int nTile = 64;
    voxatest::ScratchDir oDir("gpkg_tiled_cov");
    // UInt16 in 16-bit PNG with nodata 65535: values unchanged, tile offset
    // 0 and scale 1; a tile of nodata only is not stored.
    {
        const std::string osDB = oDir.Path("u16.db");
        std::vector<uint16_t> anImg(128 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x)
                anImg[y * 128 + x] =
                    x >= 64 ? 65535 : static_cast<uint16_t>(x * 1000 + y);
        {
            TestTileHost oHost(osDB, true, 128, 64, 1, nTile, 0, 0, PNG16,
                               VDT_UInt16);
            oHost.SetNoData(65535);
            oHost.SetNull16(65535);
            ASSERT_EQ(oHost.GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 128, 64, anImg.data(), 128, 64,
                          VDT_UInt16, 0, 0, nullptr),
                      QE_None);
        }
        StoredTiles s;
        ASSERT_TRUE(DecodeStoredTiles(osDB, nTile, 2, 1, "uint16", s));
        ASSERT_EQ(s.oModes.size(), 1u);
        const uint16_t *pan = reinterpret_cast<const uint16_t *>(s.osRaw.data());
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(pan[y * 128 + x], anImg[y * 128 + x]);
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import sqlite3\ndb = sqlite3.connect('" + osDB +
                "')\nprint(db.execute('SELECT scale, offset, min, max FROM "
                "gpkg_2d_gridded_tile_ancillary').fetchall())\n",
            osOut));
        EXPECT_EQ(osOut, "[(1.0, 0.0, 0.0, 63063.0)]\n");
        // Read back through the base.
        TestTileHost oReader(osDB, false, 128, 64, 1, nTile, 0, 0, PNG16,
                             VDT_UInt16);
        oReader.SetNoData(65535);
        oReader.SetNull16(65535);
        std::vector<uint16_t> anBack(128 * 64);
        ASSERT_EQ(oReader.GetRasterBand(1)->RasterIO(
                      VF_Read, 0, 0, 128, 64, anBack.data(), 128, 64,
                      VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        EXPECT_TRUE(anBack == anImg);
    }
    // Float32 in TIFF tiles: values written as they are.
    {
        const std::string osDB = oDir.Path("f32.db");
        std::vector<float> afImg(64 * 64);
        for (size_t i = 0; i < afImg.size(); ++i)
            afImg[i] = static_cast<float>(i) * 0.25f - 100.0f;
        {
            TestTileHost oHost(osDB, true, 64, 64, 1, nTile, 0, 0,
                               TIFF_FLOAT32, VDT_Float32);
            ASSERT_EQ(oHost.GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 64, 64, afImg.data(), 64, 64,
                          VDT_Float32, 0, 0, nullptr),
                      QE_None);
        }
        StoredTiles s;
        ASSERT_TRUE(DecodeStoredTiles(osDB, nTile, 1, 1, "float32", s));
        EXPECT_EQ(s.Mode(0, 0), "TIFF_5_64");
        ASSERT_EQ(s.osRaw.size(), afImg.size() * sizeof(float));
        EXPECT_EQ(memcmp(s.osRaw.data(), afImg.data(), s.osRaw.size()), 0);
        TestTileHost oReader(osDB, false, 64, 64, 1, nTile, 0, 0,
                             TIFF_FLOAT32, VDT_Float32);
        std::vector<float> afBack(64 * 64);
        ASSERT_EQ(oReader.GetRasterBand(1)->RasterIO(
                      VF_Read, 0, 0, 64, 64, afBack.data(), 64, 64,
                      VDT_Float32, 0, 0, nullptr),
                  QE_None);
        EXPECT_TRUE(afBack == afImg);
    }
}

TEST_F(GPKGTiledBaseTest, PaletteRasterMapsRGBATilesToIndices)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("gpkg_tiled_pal");
    const std::string osDB = oDir.Path("pal.db");
    {
        // Creates the table.
        TestTileHost oHost(osDB, true, 64, 64, 1, 64, 0, 0, PNG);
    }
    // An RGBA tile: exact palette colours, near ones and transparent black.
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import sqlite3, io\nimport numpy as np\nfrom PIL import Image\n"
        "a = np.zeros((64, 64, 4), np.uint8)\n"
        "a[0:16] = (255, 0, 0, 255)\n"
        "a[16:32] = (0, 250, 3, 255)\n"
        "a[32:48] = (12, 9, 10, 255)\n"
        "b = io.BytesIO(); Image.fromarray(a, 'RGBA').save(b, 'PNG')\n"
        "db = sqlite3.connect('" +
            osDB +
            "')\n"
            "db.execute('INSERT INTO tiles (zoom_level, tile_column, "
            "tile_row, tile_data) VALUES (5, 0, 0, ?)', (b.getvalue(),))\n"
            "db.commit()\n",
        osOut))
        << osOut;
    TestTileHost oHost(osDB, false, 64, 64, 1, 64, 0, 0, PNG);
    VOXAColorTable oCT;
    const VOXAColorEntry asEntries[] = {{5, 5, 5, 255},
                                        {255, 0, 0, 255},
                                        {0, 255, 0, 255},
                                        {10, 10, 10, 255},
                                        {255, 0, 0, 255},
                                        {0, 0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        oCT.SetColorEntry(i, &asEntries[i]);
    VOXARasterBand *poBand = oHost.GetRasterBand(1);
    ASSERT_EQ(poBand->SetColorTable(&oCT), QE_None);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    std::vector<uint8_t> aby(64 * 64);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 64, 64, aby.data(), 64, 64,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(aby[0], 1);           // exact, the first of two equal entries
    EXPECT_EQ(aby[20 * 64], 2);     // nearest
    EXPECT_EQ(aby[40 * 64], 3);     // nearest
    EXPECT_EQ(aby[60 * 64], 5);     // transparent black
    // A second palette is refused once one is set.
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(poBand->SetColorTable(&oCT), QE_Failure);
    EXPECT_TRUE(oCatcher.Has(
        "SetColorTable() only supported on a newly created dataset"));
}

TEST_F(GPKGTiledBaseTest, RewritingOneBandOfALossyTile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    voxatest::ScratchDir oDir("gpkg_tiled_lossy");
    const std::string osDB = oDir.Path("lossy.db");
    const std::vector<uint8_t> abyImg = MakeImage(64, 64, 3);
    {
        TestTileHost oHost(osDB, true, 64, 64, 3, 64, 0, 0, PNG_JPEG);
        ASSERT_EQ(oHost.RasterIO(VF_Write, 0, 0, 64, 64,
                                 const_cast<uint8_t *>(abyImg.data()), 64, 64,
                                 VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    std::vector<uint8_t> abyBand1(64 * 64, 42);
    QOXSetConfigOption("QOX_DEBUG", "ON");
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        {
            TestTileHost oHost(osDB, true, 64, 64, 3, 64, 0, 0, PNG_JPEG);
            ASSERT_EQ(oHost.GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 64, 64, abyBand1.data(), 64, 64,
                          VDT_Byte, 0, 0, nullptr),
                      QE_None);
        }
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "Had to read tile (row=0,col=0) at zoom_level=5, stored "
                      "in a lossy format, before rewriting it, causing "
                      "potential extra quality loss"),
                  1);
    }
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    StoredTiles s;
    ASSERT_TRUE(DecodeStoredTiles(osDB, 64, 1, 1, "byte", s));
    EXPECT_EQ(s.Mode(0, 0), "PNG_RGB");
    std::vector<uint8_t> abyExpected(abyImg);
    memcpy(abyExpected.data(), abyBand1.data(), abyBand1.size());
    EXPECT_LE(CompareWithMosaic(abyExpected, 64, 64, 3, 0, 0, s, 64), 16);
    const uint8_t *pabyM = reinterpret_cast<const uint8_t *>(s.osRaw.data());
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(pabyM[i], 42);
}

TEST_F(GPKGTiledBaseTest, SixteenBitEncoding)
{
    struct Case
    {
        const char *pszName;
        bool bIsInt16;
        bool bHasNoData;
        double dfNoData;
        uint16_t usNull;
        double dfOffset, dfScale;
        std::vector<int> anValues;
        double dfTileOffset, dfTileScale;
        std::vector<uint16_t> anEncoded;
    } asCases[] = {
        {"uint16_identity", false, true, 65535, 65535, 0, 1,
         {0, 1000, 65535, 65534}, 0, 1, {0, 1000, 65535, 65534}},
        {"int16_shifted", true, true, -32768, 65535, -32768, 1,
         {-32768, -32767, 0, 32767}, 1, 1, {65535, 0, 32767, 65534}},
        {"int16_negative", true, false, 0, 0, 0, 1, {-5, 0, 10}, -5, 1,
         {0, 5, 15}},
        {"uint16_collision", false, true, 7, 0, 100, 1, {100, 7, 101}, 0, 1,
         {1, 0, 1}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<uint16_t> anIn;
        for (int v : c.anValues)
            anIn.push_back(static_cast<uint16_t>(v));
        std::vector<uint16_t> anOut(anIn.size());
        double dfTileOffset, dfTileScale, dfMin, dfMax, dfMean, dfStdDev;
        size_t nValid;
        VOXAGPKGMBTilesLikePseudoDataset::EncodeIntegerTileTo16Bit(
            anIn.data(), anIn.size(), c.bIsInt16, c.bHasNoData, c.dfNoData,
            c.usNull, c.dfOffset, c.dfScale, anOut.data(), dfTileOffset,
            dfTileScale, dfMin, dfMax, dfMean, dfStdDev, nValid);
        EXPECT_EQ(dfTileOffset, c.dfTileOffset);
        EXPECT_EQ(dfTileScale, c.dfTileScale);
        EXPECT_EQ(anOut, c.anEncoded);
    }
}

TEST_F(GPKGTiledBaseTest, TileFormatOptionAndMissingDriver)
{
    struct
    {
        const char *pszText;
        TileFormat eTF;
        bool bError;
    } asCases[] = {{nullptr, PNG_JPEG, false}, {"auto", PNG_JPEG, false},
                   {"png8", PNG8, false},      {"JPEG", JPEG, false},
                   {"WEBP", WEBP, false},      {"GIF", PNG_JPEG, true}};
    for (const auto &c : asCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(GPKGMBTilesGetTileFormat(c.pszText), c.eTF);
        EXPECT_EQ(oCatcher.Has("Unsuppoted value for TILE_FORMAT: GIF"),
                  c.bError);
    }

    // No WEBP driver in this build: every tile write fails.
    voxatest::ScratchDir oDir("gpkg_tiled_webp");
    const std::string osDB = oDir.Path("webp.db");
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    {
        TestTileHost oHost(osDB, true, 64, 64, 3, 64, 0, 0, WEBP);
        std::vector<uint8_t> aby = MakeImage(64, 64, 3);
        oHost.RasterIO(VF_Write, 0, 0, 64, 64, aby.data(), 64, 64, VDT_Byte,
                       3, nullptr, 0, 0, 0, nullptr);
        oHost.FlushCache(false);
    }
    EXPECT_TRUE(oCatcher.Has("Cannot find driver WEBP"));
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import sqlite3\nprint(sqlite3.connect('" + osDB +
            "').execute('SELECT COUNT(*) FROM tiles').fetchone()[0])\n",
        osOut));
    EXPECT_EQ(osOut, "0\n");
}

TEST_F(GPKGTiledBaseTest, InsertsAreGroupedByThousand)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL tifffile");
    // 33 x 32 tiles of 8 pixels: 1056 inserts, so one intermediate commit.
    voxatest::ScratchDir oDir("gpkg_tiled_tx");
    const std::string osDB = oDir.Path("tx.db");
    const int nW = 33 * 8, nH = 32 * 8;
    std::vector<uint8_t> aby = MakeImage(nW, nH, 1);
    int nBegin = 0, nCommit = 0;
    {
        TestTileHost oHost(osDB, true, nW, nH, 1, 8, 0, 0, PNG);
        // The tile matrix is 32 x 32: the last column falls outside.
        ASSERT_EQ(oHost.GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nW, nH,
                                                   aby.data(), nW, nH,
                                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        oHost.FlushCache(false);
        nBegin = oHost.m_nBegin;
        nCommit = oHost.m_nCommit;
    }
    EXPECT_EQ(nBegin, 2);
    EXPECT_EQ(nCommit, 2);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import sqlite3\nprint(sqlite3.connect('" + osDB +
            "').execute('SELECT COUNT(*) FROM tiles').fetchone()[0])\n",
        osOut));
    EXPECT_EQ(osOut, "1024\n");
}

}  // namespace
