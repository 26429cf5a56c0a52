// libFuzzer target for the binary coverage files. The first byte picks the
// file kind and the layout; the rest is written as that file of a
// "/vuqmem/" coverage (with its INFO directory when the kind is TABLE,
// where the bytes become the ".nit" file), every record is read in order and
// at random, and the coverage is opened through the "AVCBin" driver.
#include "../../zek/zeksf_frmts/avc/avc.h"

#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void Write(const std::string &osPath, const void *p, size_t n)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return;
    VUQFWriteL(p, 1, n, fp);
    VUQFCloseL(fp);
}

/* A directory file with one live table ARC0000 of 2 fields, 8 bytes. */
std::string InfoDir()
{
    std::string os = "COVER.PAT";
    os.resize(32, ' ');
    os += "ARC0000 ";
    os += std::string("\x00\x02\x00\x08", 4);
    os += std::string(18, '\0');
    os += std::string("\x00\x00", 2);
    os += std::string("\x00\x00\x00\x03", 4);
    os += std::string(10, '\0');
    os += "  ";
    os += std::string(300, '\0');
    return os;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKAVCBin();
    static const AVCFileKind aeKinds[] = {
        AVCFileARC, AVCFilePAL, AVCFileCNT, AVCFileLAB, AVCFileTOL,
        AVCFileTXT, AVCFileTX6, AVCFileRXP, AVCFileRPL, AVCFileTABLE};
    const AVCFileKind eKind = aeKinds[(pabyData[0] & 0x0F) % 10];
    const AVCCoverLayout eLayout =
        (pabyData[0] & 0x10) ? AVCCoverWeird : AVCCoverV7;
    const std::string osCover = "/vuqmem/fuzz_avcbin/cover/";
    const std::string osInfo = "/vuqmem/fuzz_avcbin/info/";
    VUQMkdir("/vuqmem/fuzz_avcbin", 0755);
    VUQMkdir(osCover.c_str(), 0755);
    VUQMkdir(osInfo.c_str(), 0755);
    const std::string osDir = InfoDir();
    Write(osInfo + "arc.dir", osDir.data(), osDir.size());

    const char *pszName = "arc.adf";
    switch (eKind)
    {
        case AVCFilePAL:
            pszName = "pal.adf";
            break;
        case AVCFileCNT:
            pszName = "cnt.adf";
            break;
        case AVCFileLAB:
            pszName = "lab.adf";
            break;
        case AVCFileTOL:
            pszName = "tol.adf";
            break;
        case AVCFileTXT:
            pszName = "txt.adf";
            break;
        default:
            break;
    }
    if (eKind == AVCFileTABLE)
    {
        Write(osInfo + "arc0000.nit", pabyData + 1, nSize - 1);
        Write(osInfo + "arc0000.dat", pabyData + 1, nSize - 1);
        AVCBinFileHandle *h = AVCBinReadOpenFile(
            osInfo.c_str(), "COVER.PAT", eLayout, AVCFileTABLE, nullptr);
        if (h != nullptr)
        {
            int nGuard = 0;
            while (AVCBinReadTableRecord(h) != nullptr && ++nGuard < 1000)
            {
            }
            AVCBinReadObjectByIndex(h, 2);
            AVCBinReadCloseFile(h);
        }
        Write(osCover + "arc.adf", "", 0);
    }
    else
    {
        Write(osCover + pszName, pabyData + 1, nSize - 1);
        if (eKind == AVCFileARC || eKind == AVCFilePAL)
            Write(osCover + (eKind == AVCFileARC ? "arx.adf" : "pax.adf"),
                  pabyData + 1, nSize - 1);
        AVCBinFileHandle *h = AVCBinReadOpenFile(osCover.c_str(), pszName,
                                                 eLayout, eKind, nullptr);
        if (h != nullptr)
        {
            int nGuard = 0;
            while (AVCBinReadNextObject(h) != nullptr && ++nGuard < 1000)
            {
            }
            for (int i : {3, 1, 2, 0})
                AVCBinReadObjectByIndex(h, i);
            AVCBinReadCloseFile(h);
        }
    }

    const char *const apszDrivers[] = {"AVCBin", nullptr};
    VOXADataset *poDS = VOXADataset::Open(osCover.c_str(), VOXA_OF_VECTOR,
                                          apszDrivers, nullptr);
    if (poDS != nullptr)
    {
        for (int i = 0; i < poDS->GetLayerCount(); i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            int nGuard = 0;
            for (auto &&poFeature : poLayer)
            {
                (void)poFeature;
                if (++nGuard > 1000)
                    break;
            }
            delete poLayer->GetFeature(2);
        }
        poDS->ReleaseRef();
    }
    VUQRmdirRecursive("/vuqmem/fuzz_avcbin");
    QOXPopErrorHandler();
    return 0;
}
