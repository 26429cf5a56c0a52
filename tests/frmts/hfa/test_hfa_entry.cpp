// The HFA file header and entry tree: the layout of new files, lookups by
// path, field access through node paths, growing, moving and deleting
// nodes, loops in the tree and embedded MIF objects.
#include "hfa_test_util.h"

using namespace hfatest;

namespace
{

std::string MemName(const char *pszLeaf)
{
    return std::string("/vuqmem/hfa_entry/") + pszLeaf;
}

TEST(HFAEntry, NewFileLayout)
{
    const std::string osName = MemName("new.img");
    hfainfo *psInfo = HFACreateLL(osName.c_str());
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFAClose(psInfo), 0);

    const std::string os = voxatest::ReadWholeFile(osName);
    ASSERT_GE(os.size(), 38u + 3763u + 1u + 124u);
    EXPECT_EQ(os.substr(0, 16), std::string("EHFA_HEADER_TAG\0", 16));
    EXPECT_EQ(ReadU32(os, 16), 20u);
    EXPECT_EQ(ReadU32(os, 20), 1u);
    EXPECT_EQ(ReadU32(os, 24), 0u);
    /* The root is placed by the close's flush, after the dictionary. */
    EXPECT_EQ(ReadU32(os, 28), 38u + 3764u);
    EXPECT_EQ(HFAGetU16(reinterpret_cast<const uint8_t *>(os.data()) + 32),
              128);
    EXPECT_EQ(ReadU32(os, 34), 38u);
    EXPECT_EQ(os.substr(38, 3764), HFAGetNewFileDictionary() + '\0');
    EXPECT_EQ(os.substr(38 + 3764 + 24, 5), std::string("root\0", 5));
    VUQUnlink(osName.c_str());
}

TEST(HFAEntry, NamesPathsAndFieldAccess)
{
    const std::string osName = MemName("tree.img");
    hfainfo *psInfo = HFACreateLL(osName.c_str());
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poRoot = psInfo->poRootEntry;

    const std::string osLong70(70, 'n');
    const std::string osLong40(40, 't');
    HFAEntry *poLong = HFAEntry::CreateNode(psInfo, osLong70.c_str(),
                                            osLong40.c_str(), poRoot);
    EXPECT_EQ(std::string(poLong->GetName()), osLong70.substr(0, 63));
    EXPECT_EQ(std::string(poLong->GetType()), osLong40.substr(0, 31));

    HFAEntry *poProj =
        HFAEntry::CreateNode(psInfo, "Projection", "Edsc_Table", poRoot);
    HFAEntry *poDatum =
        HFAEntry::CreateNode(psInfo, "Datum", "Edsc_Table", poProj);
    poDatum->SetIntField("numrows", 17);
    HFAEntry *poLayer =
        HFAEntry::CreateNode(psInfo, "Layer_1", "Eimg_Layer", poRoot);
    HFAEntry *poDMS =
        HFAEntry::CreateNode(psInfo, "RasterDMS", "Edms_State", poLayer);
    poDMS->EnsureDataSize(22 + 14 * 2 + 12);
    poDMS->SetIntField("numvirtualblocks", 2);

    /* External stacks keep 64-bit offsets as two halves. */
    HFAEntry *poExt = HFAEntry::CreateNode(psInfo, "ExternalRasterDMS",
                                           "ImgExternalRaster", poLayer);
    poExt->EnsureDataSize(60);
    poExt->SetIntField("layerStackDataOffset[0]", 16);
    poExt->SetIntField("layerStackDataOffset[1]", 1);

    ASSERT_EQ(HFAFlush(psInfo), QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    poRoot = psInfo->poRootEntry;
    for (const char *pszPath :
         {"Projection.Datum", "projection.datum", "PROJECTION.Datum"})
    {
        HFAEntry *poFound = poRoot->GetNamedChild(pszPath);
        ASSERT_NE(poFound, nullptr) << pszPath;
        EXPECT_STREQ(poFound->GetName(), "Datum");
    }
    EXPECT_EQ(poRoot->GetNamedChild("Proj"), nullptr);
    EXPECT_EQ(poRoot->GetNamedChild("Projection.Dat"), nullptr);
    EXPECT_EQ(poRoot->GetIntField("Projection.Datum:numrows"), 17);

    HFAEntry *poLayerRead = poRoot->GetNamedChild("Layer_1");
    ASSERT_NE(poLayerRead, nullptr);
    EXPECT_EQ(poLayerRead->GetIntField("RasterDMS:numvirtualblocks"), 2);
    QOXErr eErr = QE_None;
    EXPECT_EQ(poLayerRead->GetIntField("NoSuchNode:numvirtualblocks", &eErr),
              0);
    EXPECT_EQ(eErr, QE_Failure);
    EXPECT_EQ(poLayerRead->GetBigIntField("ExternalRasterDMS:layerStackDataOffset"),
              4294967312LL);

    const auto apoLayers = poRoot->FindDescendants(nullptr, "eimg_layer");
    ASSERT_EQ(apoLayers.size(), 1u);
    EXPECT_STREQ(apoLayers[0]->GetName(), "Layer_1");
    EXPECT_EQ(poRoot->FindDescendants("Datum", nullptr).size(), 1u);

    /* Read-only records are never written back. */
    poRoot->GetNamedChild("Projection.Datum")->SetIntField("numrows", 99);
    const std::string osBefore = voxatest::ReadWholeFile(osName);
    EXPECT_EQ(HFAClose(psInfo), 0);
    EXPECT_EQ(voxatest::ReadWholeFile(osName), osBefore);
    VUQUnlink(osName.c_str());
}

TEST(HFAEntry, GrowingMovesTheNodeAndRelinksIt)
{
    const std::string osName = MemName("grow.img");
    hfainfo *psInfo = HFACreateLL(osName.c_str());
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poRoot = psInfo->poRootEntry;
    HFAEntry *poA = HFAEntry::CreateNode(psInfo, "A", "Edsc_Table", poRoot);
    poA->SetIntField("numrows", 1);
    HFAEntry *poB = HFAEntry::CreateNode(psInfo, "B", "Emif_String", poRoot);
    poB->EnsureDataSize(8 + 4);
    poB->SetStringField("string", "abc");
    HFAEntry::CreateNode(psInfo, "C", "Edsc_Table", poRoot)
        ->SetIntField("numrows", 3);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    poB = psInfo->poRootEntry->GetNamedChild("B");
    ASSERT_NE(poB, nullptr);
    const uint32_t nOldPos = poB->GetFilePos();
    const uint32_t nOldEnd = psInfo->nFileEnd;
    ASSERT_NE(poB->EnsureDataSize(8 + 40), nullptr);
    EXPECT_EQ(poB->GetFilePos(), 0u);
    ASSERT_EQ(poB->SetStringField("string", "a much longer text than before"),
              QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    poB = psInfo->poRootEntry->GetNamedChild("B");
    ASSERT_NE(poB, nullptr);
    EXPECT_NE(poB->GetFilePos(), nOldPos);
    EXPECT_GE(poB->GetFilePos(), nOldEnd);
    EXPECT_STREQ(poB->GetStringField("string"),
                 "a much longer text than before");
    EXPECT_EQ(psInfo->poRootEntry->GetIntField("C:numrows"), 3);
    EXPECT_EQ(psInfo->poRootEntry->GetIntField("A:numrows"), 1);
    ASSERT_EQ(HFAClose(psInfo), 0);
    VUQUnlink(osName.c_str());
}

TEST(HFAEntry, DeletingKeepsUnloadedSiblings)
{
    const std::string osName = MemName("delete.img");
    hfainfo *psInfo = HFACreateLL(osName.c_str());
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poParent = HFAEntry::CreateNode(psInfo, "Parent", "Edsc_Table",
                                              psInfo->poRootEntry);
    for (const char *pszName : {"first", "second", "third"})
        HFAEntry::CreateNode(psInfo, pszName, "Edsc_Table", poParent);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    poParent = psInfo->poRootEntry->GetNamedChild("Parent");
    HFAEntry *poFirst = poParent->GetChild();
    ASSERT_NE(poFirst, nullptr);
    HFAEntry::DetachAndDelete(poFirst);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    poParent = psInfo->poRootEntry->GetNamedChild("Parent");
    std::vector<std::string> aosNames;
    for (HFAEntry *po = poParent->GetChild(); po; po = po->GetNext())
        aosNames.push_back(po->GetName());
    EXPECT_EQ(aosNames, (std::vector<std::string>{"second", "third"}));
    ASSERT_EQ(HFAClose(psInfo), 0);
    VUQUnlink(osName.c_str());
}

TEST(HFAEntry, OnlyDirtyNodesAreWritten)
{
    const std::string osName = MemName("dirty.img");
    hfainfo *psInfo = HFACreateLL(osName.c_str());
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poA = HFAEntry::CreateNode(psInfo, "A", "Edsc_Table",
                                         psInfo->poRootEntry);
    HFAEntry::CreateNode(psInfo, "grandchild", "Edsc_Table", poA)
        ->SetIntField("numrows", 1);
    HFAEntry::CreateNode(psInfo, "B", "Edsc_Table", psInfo->poRootEntry)
        ->SetIntField("numrows", 2);
    ASSERT_EQ(HFAClose(psInfo), 0);
    const std::string osBefore = voxatest::ReadWholeFile(osName);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poGrand = psInfo->poRootEntry->GetNamedChild("A.grandchild");
    ASSERT_NE(poGrand, nullptr);
    const uint32_t nDataPos = poGrand->GetDataPos();
    poGrand->SetIntField("numrows", 0x01020304);
    EXPECT_FALSE(psInfo->poRootEntry->IsDirty());
    ASSERT_EQ(HFAClose(psInfo), 0);

    std::string osAfter = voxatest::ReadWholeFile(osName);
    ASSERT_EQ(osAfter.size(), osBefore.size());
    EXPECT_EQ(ReadU32(osAfter, nDataPos), 0x01020304u);
    /* Only the four data bytes changed. */
    osAfter.replace(nDataPos, 4, osBefore.substr(nDataPos, 4));
    EXPECT_EQ(osAfter, osBefore);
    VUQUnlink(osName.c_str());
}

/* A file whose root's children are written by hand: a header, the
 * new-file dictionary and nNodes sibling nodes, the last pointing back to
 * nLoopTarget (an index, or -1 for none). */
std::string BuildChain(int nNodes, int nLoopTarget)
{
    const std::string osDict = HFAGetNewFileDictionary() + '\0';
    std::string os(38, '\0');
    memcpy(&os[0], "EHFA_HEADER_TAG", 16);
    auto Put32 = [&os](size_t nOff, uint32_t n)
    { HFAPutU32(reinterpret_cast<uint8_t *>(&os[nOff]), n); };
    Put32(16, 20);
    Put32(20, 1);
    const uint32_t nRoot = 38 + static_cast<uint32_t>(osDict.size());
    Put32(28, nRoot);
    HFAPutU16(reinterpret_cast<uint8_t *>(&os[32]), 128);
    Put32(34, 38);
    os += osDict;
    const uint32_t nFirst = nRoot + 128;
    os.resize(nFirst + 128 * nNodes, '\0');
    Put32(nRoot + 12, nFirst);
    memcpy(&os[nRoot + 24], "root", 4);
    memcpy(&os[nRoot + 88], "root", 4);
    for (int i = 0; i < nNodes; ++i)
    {
        const uint32_t nPos = nFirst + 128 * i;
        uint32_t nNext = i + 1 < nNodes ? nPos + 128 : 0;
        if (i + 1 == nNodes && nLoopTarget != -1)
            nNext = nLoopTarget == -2 ? nRoot : nFirst + 128 * nLoopTarget;
        Put32(nPos, nNext);
        Put32(nPos + 8, nRoot);
        const std::string osNodeName = "n" + std::to_string(i);
        memcpy(&os[nPos + 24], osNodeName.c_str(), osNodeName.size());
        memcpy(&os[nPos + 88], "Edsc_Table", 10);
    }
    return os;
}

TEST(HFAEntry, LoopsInTheTreeAreCut)
{
    for (int nTarget : {0, 2, 4, -2})
    {
        SCOPED_TRACE(nTarget);
        const std::string osName = MemName("loop.img");
        WriteBytes(osName, BuildChain(5, nTarget));
        ReportCatcher oCatcher(DebugReports::Drop);
        hfainfo *psInfo = HFAOpen(osName.c_str(), "r");
        ASSERT_NE(psInfo, nullptr);
        int nCount = 0;
        for (HFAEntry *po = psInfo->poRootEntry->GetChild(); po;
             po = po->GetNext())
            nCount++;
        EXPECT_EQ(nCount, 5);
        EXPECT_EQ(oCatcher.Count("Corrupt (looping) entry in loop.img, "
                                 "ignoring some entries after n4."),
                  1);
        EXPECT_EQ(psInfo->poRootEntry->FindDescendants(nullptr, nullptr).size(),
                  5u);
        EXPECT_EQ(psInfo->poRootEntry->GetNamedChild("n9"), nullptr);
        HFAClose(psInfo);
        VUQUnlink(osName.c_str());
    }
}

TEST(HFAEntry, NodesLinkedTwiceAreReadOnce)
{
    /* n0 and n1 both claim n3 as their child: a tree walk would visit n3
     * (and everything below it) once per link. */
    std::string os = BuildChain(5, -1);
    const uint32_t nRoot = ReadU32(os, 28);
    const uint32_t nFirst = nRoot + 128;
    HFAPutU32(reinterpret_cast<uint8_t *>(&os[nFirst + 12]), nFirst + 3 * 128);
    HFAPutU32(reinterpret_cast<uint8_t *>(&os[nFirst + 128 + 12]),
              nFirst + 3 * 128);
    const std::string osName = MemName("dag.img");
    WriteBytes(osName, os);
    ReportCatcher oCatcher(DebugReports::Drop);
    hfainfo *psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    EXPECT_EQ(psInfo->poRootEntry->FindDescendants(nullptr, nullptr).size(),
              5u);
    EXPECT_TRUE(oCatcher.Has("is linked from more than one place"));
    EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_Generic);
    HFAClose(psInfo);
    VUQUnlink(osName.c_str());
}

TEST(HFAEntry, MIFObjects)
{
    const std::string osMiniDict = "{1:lvalue,1:dscale,}Tiny,.";
    const std::string osType = "Tiny";

    /* An Emif_MIFObject instance: type string, dictionary string, then the
     * object bytes, each a pointer field. */
    auto Build = [&](int nObjectCount, int nObjectBytes)
    {
        std::vector<uint8_t> aby;
        auto PutPtr = [&](uint32_t nCount, const void *p, size_t n)
        {
            uint8_t abyHdr[8];
            HFAPutU32(abyHdr, nCount);
            HFAPutU32(abyHdr + 4, static_cast<uint32_t>(aby.size() + 8));
            aby.insert(aby.end(), abyHdr, abyHdr + 8);
            const uint8_t *pby = static_cast<const uint8_t *>(p);
            aby.insert(aby.end(), pby, pby + n);
        };
        PutPtr(static_cast<uint32_t>(osType.size() + 1), osType.c_str(),
               osType.size() + 1);
        PutPtr(static_cast<uint32_t>(osMiniDict.size() + 1),
               osMiniDict.c_str(), osMiniDict.size() + 1);
        uint8_t abyObj[12];
        HFAPutU32(abyObj, 77);
        const double dfScale = 0.5;
        memcpy(abyObj + 4, &dfScale, 8);
        PutPtr(static_cast<uint32_t>(nObjectCount), abyObj,
               static_cast<size_t>(nObjectBytes));
        return aby;
    };

    struct
    {
        int nCount, nBytes;
        const char *pszMessage;
    } asCases[] = {{12, 12, nullptr},
                   {0, 12, "Invalid MIF object size (0)"},
                   {40, 12, "Invalid MIF object size (40 > 12)"}};
    const char *pszHolderDict =
        "{0:pcstring,}Emif_String,"
        "{1:oEmif_String,type,0:pcMIFDictionary,0:pCMIFObject,}MyMIF,"
        "{1:oMyMIF,obj,}Holder,.";
    for (const auto &sCase : asCases)
    {
        std::vector<uint8_t> aby = Build(sCase.nCount, sCase.nBytes);
        uint8_t *pabyCopy = static_cast<uint8_t *>(VUQMalloc(aby.size() + 1));
        memcpy(pabyCopy, aby.data(), aby.size());
        pabyCopy[aby.size()] = 0;
        HFAEntry oContainer(pszHolderDict, "Holder",
                            static_cast<int>(aby.size()), pabyCopy);
        ReportCatcher oCatcher(DebugReports::Drop);
        HFAEntry *poMIF = HFAEntry::CreateFromMIFObject(&oContainer, "obj");
        if (sCase.pszMessage == nullptr)
        {
            ASSERT_NE(poMIF, nullptr);
            EXPECT_STREQ(poMIF->GetType(), "Tiny");
            EXPECT_EQ(poMIF->GetIntField("value"), 77);
            EXPECT_EQ(poMIF->GetDoubleField("scale"), 0.5);
        }
        else
        {
            EXPECT_EQ(poMIF, nullptr);
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszMessage;
        }
        delete poMIF;

        EXPECT_EQ(HFAEntry::CreateFromMIFObject(&oContainer, "nothing"),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Cannot find nothing.MIFDictionary entry"));
    }
}

}  // namespace
