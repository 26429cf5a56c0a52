// libFuzzer target for the file geodatabase data source: the input is split
// at each "FGDBSEP!" into files of one "/vuqmem/" geodatabase directory,
// each part starting with its file name and a newline ("a00000001.gdbtable\n"
// then the bytes). The first byte picks the options: bit 0 lists all
// tables, bit 1 opens the table file of table 4 alone, bit 2 turns the
// in-memory spatial index off. Every layer is then read, filtered,
// counted and queried through the optimised SQL paths.
#include "../../zek/zeksf_frmts/zazoruzozer/zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{

void WriteFile(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return;
    VUQFWriteL(osData.data(), 1, osData.size(), fp);
    VUQFCloseL(fp);
}

void ReadSome(ZEKLayer *poLayer, int nMax)
{
    poLayer->ResetReading();
    for (int i = 0; i < nMax; i++)
    {
        ZEKFeature *poFeature = poLayer->GetNextFeature();
        if (poFeature == nullptr)
            break;
        delete poFeature;
    }
}

void RunSQL(VOXADataset *poDS, const std::string &osSQL)
{
    ZEKLayer *poLayer = poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr);
    if (poLayer)
    {
        poLayer->GetFeatureCount();
        ReadSome(poLayer, 100);
        poDS->ReleaseResultSet(poLayer);
    }
}

void ExerciseLayer(VOXADataset *poDS, ZEKLayer *poLayer)
{
    const std::string osName = poLayer->GetName();
    poLayer->GetGeomType();
    poLayer->GetFIDColumn();
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int nFields = poDefn->GetFieldCount();
    ReadSome(poLayer, 1000);
    poLayer->GetFeatureCount();
    ZEKEnvelope sEnv;
    if (poLayer->GetExtent(&sEnv) == ZEKERR_NONE)
    {
        poLayer->SetSpatialFilterRect(sEnv.MinX, sEnv.MinY,
                                      (sEnv.MinX + sEnv.MaxX) / 2,
                                      (sEnv.MinY + sEnv.MaxY) / 2);
        poLayer->GetFeatureCount();
        ReadSome(poLayer, 1000);
        poLayer->SetSpatialFilter(nullptr);
    }
    delete poLayer->GetFeature(1);
    delete poLayer->GetFeature(3);
    poLayer->SetNextByIndex(1);
    delete poLayer->GetNextFeature();
    for (int i = 0; i < nFields && i < 4; i++)
    {
        const char *pszField = poDefn->GetFieldDefn(i)->GetNameRef();
        const ZEKFieldType eType = poDefn->GetFieldDefn(i)->GetType();
        std::string osValue = "1";
        if (eType == ZFTString)
            osValue = "'a'";
        else if (eType == ZFTDateTime)
            osValue = "'2000/01/01 00:00:00'";
        const std::string osF = std::string("\"") + pszField + "\"";
        const std::string &v = osValue;
        for (const std::string &osFilter :
             {osF + " = " + v, osF + " > " + v + " OR " + osF + " IS NULL",
              osF + " IN (" + v + ", " + v + ") AND NOT " + osF + " <= " + v,
              osF + " BETWEEN " + v + " AND " + v})
        {
            if (poLayer->SetAttributeFilter(osFilter.c_str()) == ZEKERR_NONE)
            {
                poLayer->GetFeatureCount();
                ReadSome(poLayer, 1000);
            }
        }
        poLayer->SetAttributeFilter(nullptr);
        RunSQL(poDS, QOXSPrintf("SELECT MIN(\"%s\"), MAX(\"%s\"), "
                                "AVG(\"%s\"), COUNT(\"%s\") FROM \"%s\"",
                                pszField, pszField, pszField, pszField,
                                osName.c_str()));
        RunSQL(poDS,
               QOXSPrintf("SELECT * FROM \"%s\" ORDER BY \"%s\" LIMIT 5 "
                          "OFFSET 1",
                          osName.c_str(), pszField));
    }
    RunSQL(poDS, "GetLayerDefinition " + osName);
    RunSQL(poDS, "GetLayerAttrIndexUse " + osName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        RegisterZEKMEM();
        RegisterZEKZazoRuzoZER();
    }
    const uint8_t nFlags = pabyData[0];
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    const std::string osDir = "/vuqmem/fuzz_zrz.gdb";
    VUQMkdir(osDir.c_str(), 0755);
    size_t nPos = 0;
    for (int iPart = 0; iPart < 40 && nPos <= osInput.size(); iPart++)
    {
        size_t nNext = osInput.find("FGDBSEP!", nPos);
        if (nNext == std::string::npos)
            nNext = osInput.size();
        const std::string osPart = osInput.substr(nPos, nNext - nPos);
        nPos = nNext + 8;
        const size_t nEOL = osPart.find('\n');
        if (nEOL == std::string::npos || nEOL == 0 || nEOL > 40)
            continue;
        const std::string osName = osPart.substr(0, nEOL);
        if (osName.find('/') != std::string::npos)
            continue;
        WriteFile(osDir + "/" + osName, osPart.substr(nEOL + 1));
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    if (nFlags & 4)
        QOXSetThreadLocalConfigOption("ZAZORUZOZER_IN_MEMORY_SPI", "NO");
    const char *const apszDrivers[] = {"ZazoRuzoZER", nullptr};
    const char *const apszAll[] = {"LIST_ALL_TABLES=YES", nullptr};
    const std::string osOpen =
        (nFlags & 2) ? osDir + "/a00000004.gdbtable" : osDir;
    VOXADataset *poDS =
        VOXADataset::Open(osOpen.c_str(), VOXA_OF_VECTOR, apszDrivers,
                          (nFlags & 1) ? apszAll : nullptr);
    if (poDS)
    {
        poDS->GetFieldDomainNames();
        auto poRoot = poDS->GetRootGroup();
        if (poRoot)
        {
            for (const auto &osGroup : poRoot->GetGroupNames())
            {
                auto poGroup = poRoot->OpenGroup(osGroup);
                if (poGroup)
                    poGroup->GetVectorLayerNames();
            }
        }
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        for (int i = 0; i < poDS->GetLayerCount() && i < 10; i++)
            ExerciseLayer(poDS, poDS->GetLayer(i));
        if (ZEKLayer *poPrivate = poDS->GetLayerByName("GDB_Items"))
            ReadSome(poPrivate, 100);
        RunSQL(poDS, "GetLastSQLUsedOptimizedImplementation");
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_IN_MEMORY_SPI", nullptr);
    QOXPopErrorHandler();
    VUQRmdirRecursive(osDir.c_str());
    return 0;
}
