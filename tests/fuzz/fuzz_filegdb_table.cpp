// libFuzzer target for the file geodatabase table reader, its geometry blob
// converter and its index iterators. The first byte picks the options: bit 0
// ignores the offset file (rows found by scanning), bit 1 lists deleted
// rows, bit 2 walks the indexes in descending order, bit 3 installs a filter
// envelope for the quick extent test. The rest is split at each "FGDBSEP!"
// into the "/vuqmem/" files of one table: ".gdbtable", ".gdbtablx",
// ".gdbindexes", the ".atx" file of every index listed, ".spx".
#include "../../zek/zeksf_frmts/zazoruzozer/filegdbtable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace ZazoRuzoZER;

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

void WalkIterator(FileGDBIterator *poIter, bool bValueOrder)
{
    if (poIter == nullptr)
        return;
    for (int i = 0; i < 20000; i++)
        if (poIter->GetNextRowInFIDOrder() < 0)
            break;
    poIter->Reset();
    poIter->CountRows();
    if (bValueOrder)
    {
        poIter->Reset();
        for (int i = 0; i < 20000; i++)
            if (poIter->GetNextRowInValueOrder() < 0)
                break;
        int eType = 0;
        poIter->GetMinimumValue(eType);
        poIter->GetMaximumValue(eType);
        double a, b, c;
        int n;
        poIter->GetValueStatistics(a, b, c, n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const uint8_t nFlags = pabyData[0];
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    std::vector<std::string> aosParts;
    size_t nPos = 0;
    while (aosParts.size() < 5)
    {
        const size_t nNext = osInput.find("FGDBSEP!", nPos);
        if (nNext == std::string::npos)
        {
            aosParts.push_back(osInput.substr(nPos));
            break;
        }
        aosParts.push_back(osInput.substr(nPos, nNext - nPos));
        nPos = nNext + 8;
    }
    aosParts.resize(5);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX",
                                  (nFlags & 1) ? "YES" : nullptr);
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE",
                                  "YES");
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_REPORT_DELETED_FEATURES",
                                  (nFlags & 2) ? "YES" : nullptr);

    const std::string osDir = "/vuqmem/fuzz_filegdb";
    const std::string osTable = osDir + "/t.gdbtable";
    WriteFile(osTable, aosParts[0]);
    if (!aosParts[1].empty())
        WriteFile(osDir + "/t.gdbtablx", aosParts[1]);
    if (!aosParts[2].empty())
        WriteFile(osDir + "/t.gdbindexes", aosParts[2]);
    if (!aosParts[4].empty())
        WriteFile(osDir + "/t.spx", aosParts[4]);

    {
        FileGDBTable oTable;
        if (oTable.Open(osTable.c_str(), "fuzz"))
        {
            std::unique_ptr<FileGDBZEKGeometryConverter> poConv;
            const int iGeom = oTable.GetGeomFieldIndex();
            if (iGeom >= 0)
            {
                poConv.reset(FileGDBZEKGeometryConverter::Create(
                    static_cast<const FileGDBGeomField *>(
                        oTable.GetField(iGeom))));
                if (nFlags & 8)
                {
                    ZEKEnvelope sEnv;
                    sEnv.MinX = -100;
                    sEnv.MinY = -100;
                    sEnv.MaxX = 100;
                    sEnv.MaxY = 100;
                    oTable.SetFilterEnvelope(&sEnv);
                }
            }
            int nRows = 0;
            for (int iRow = 0; iRow < oTable.GetTotalRecordCount() &&
                               nRows < 10000;
                 iRow++)
            {
                iRow = oTable.SelectNextNonEmptyRow(iRow);
                if (iRow < 0)
                    break;
                nRows++;
                for (int iField = 0; iField < oTable.GetFieldCount();
                     iField++)
                {
                    const ZEKField *psVal = oTable.GetFieldValue(iField);
                    if (psVal != nullptr && iField == iGeom)
                    {
                        ZEKEnvelope sEnv;
                        oTable.GetBlobExtent(psVal, &sEnv);
                        oTable.BlobIntersectsFilterEnvelope(psVal);
                        delete poConv->GetAsGeometry(psVal);
                    }
                    if (oTable.HasGotError())
                        break;
                }
                // Out of order: restart the decoding.
                if (oTable.GetFieldCount() > 0)
                    oTable.GetFieldValue(0);
            }

            const bool bAscending = (nFlags & 4) == 0;
            const int nIndexes = oTable.GetIndexCount();
            for (int i = 0; i < nIndexes && i < 8; i++)
            {
                const std::string osAtx = QOXResetExtension(
                    osTable.c_str(),
                    (oTable.GetIndex(i)->GetIndexName() + ".atx").c_str());
                WriteFile(osAtx, aosParts[3]);
                oTable.GetIndex(i)->GetKeyWidth(&oTable);
            }
            std::unique_ptr<FileGDBIterator> poFirst;
            for (int iField = 0; iField < oTable.GetFieldCount(); iField++)
            {
                if (!oTable.GetField(iField)->HasIndex())
                    continue;
                std::unique_ptr<FileGDBIterator> poIter(
                    FileGDBIterator::CreateIsNotNull(&oTable, iField,
                                                     bAscending));
                WalkIterator(poIter.get(), true);
                ZEKField sVal;
                sVal.Integer = 0;
                const FileGDBFieldType eType =
                    oTable.GetField(iField)->GetType();
                ZEKFieldType eValueType = ZFTInteger;
                char szText[] = "{00000000-0000-0000-0000-000000000000}";
                if (eType == FileGDBFieldType::Float32 ||
                    eType == FileGDBFieldType::Float64 ||
                    eType == FileGDBFieldType::DateTime)
                {
                    eValueType = ZFTReal;
                    sVal.Real = 0.5;
                }
                else if (eType == FileGDBFieldType::String ||
                         eType == FileGDBFieldType::GUID ||
                         eType == FileGDBFieldType::GlobalID)
                {
                    eValueType = ZFTString;
                    sVal.String = szText;
                }
                for (int nOp = FGSO_LT; nOp <= FGSO_GT; nOp++)
                {
                    std::unique_ptr<FileGDBIterator> poOp(
                        FileGDBIterator::CreateForField(
                            &oTable, iField, bAscending,
                            static_cast<FileGDBIndexOperator>(nOp),
                            eValueType, &sVal));
                    WalkIterator(poOp.get(), nOp == FGSO_EQ);
                }
                if (poIter && !poFirst)
                    poFirst = std::move(poIter);
            }
            if (iGeom >= 0 && oTable.HasSpatialIndex())
            {
                ZEKEnvelope sEnv;
                sEnv.MinX = -1000;
                sEnv.MinY = -1000;
                sEnv.MaxX = 1000;
                sEnv.MaxY = 1000;
                std::unique_ptr<FileGDBSpatialIndexIterator> poSpatial(
                    FileGDBSpatialIndexIterator::CreateForEnvelope(&oTable,
                                                                   sEnv));
                WalkIterator(poSpatial.get(), false);
                if (poSpatial)
                {
                    sEnv.MinX = 1e300;
                    sEnv.MaxX = -1e300;
                    poSpatial->SetFilterEnvelope(sEnv);
                    WalkIterator(poSpatial.get(), false);
                    if (poFirst)
                    {
                        std::unique_ptr<FileGDBIterator> poAnd(
                            FileGDBIterator::CreateAnd(poFirst.get(),
                                                       poSpatial.get()));
                        WalkIterator(poAnd.get(), false);
                    }
                }
            }
            if (poFirst)
            {
                std::unique_ptr<FileGDBIterator> poNot(
                    FileGDBIterator::CreateNot(poFirst.release()));
                WalkIterator(poNot.get(), false);
            }
        }
    }

    VUQRmdirRecursive(osDir.c_str());
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX", nullptr);
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE",
                                  nullptr);
    QOXSetThreadLocalConfigOption("ZAZORUZOZER_REPORT_DELETED_FEATURES",
                                  nullptr);
    QOXPopErrorHandler();
    return 0;
}
