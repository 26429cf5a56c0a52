// The SQLite dialect's layer-reference scanner and statement rewriting: any
// text goes through them; a statement that names no other data source must
// come back unchanged, and every generated table name must be written into
// the rewritten statement.
#include "../../zek/zeksf_frmts/sqlite/zeksqliteexecutesql.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    const std::string osStatement(reinterpret_cast<const char *>(pabyData),
                                  nSize);
    std::set<ZEKSQLiteLayerReference> oSetLayers;
    std::set<std::string> oSetSpatialIndex;
    int nCounter = 1;
    const std::string osOut = ZEKSQLiteScanLayerReferences(
        osStatement.c_str(), oSetLayers, oSetSpatialIndex, &nCounter);

    bool bHasDataSource = false;
    for (const auto &oRef : oSetLayers)
    {
        if (oRef.m_osDataSource.empty())
            continue;
        bHasDataSource = true;
        if (oRef.m_osSubstitutedName.empty() ||
            osOut.find(oRef.m_osSubstitutedName) == std::string::npos)
            abort();
    }
    // The text up to the first NUL byte is what the scanner sees.
    if (!bHasDataSource && osOut != osStatement.c_str())
        abort();
    if (ZEKSQLiteListReferencedLayers(osStatement.c_str()).size() !=
        oSetLayers.size())
        abort();
    return 0;
}
