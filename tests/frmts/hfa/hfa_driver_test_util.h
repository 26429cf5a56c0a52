// Shared pieces of the Erdas Imagine driver tests: opening datasets, a
// memory source dataset, and the independent Python reader of the layout.
#ifndef VOXA_TESTS_HFA_DRIVER_TEST_UTIL_H_INCLUDED
#define VOXA_TESTS_HFA_DRIVER_TEST_UTIL_H_INCLUDED

#include "common/dataset_ptr.h"
#include "hfa_test_util.h"
#include "hfa_layout_py.h"

#include "../../../frmts/hfa/hfadataset.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rat.h"

#include <map>
#include <memory>
#include <sstream>

namespace hfatest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline void RegisterDrivers()
{
    VOXARegister_MEM();
    VOXARegister_GTiff();
    VOXARegister_HFA();
}

inline VOXADriver *HFADriver()
{
    RegisterDrivers();
    return static_cast<VOXADriver *>(VOXAGetDriverByName("HFA"));
}

inline DatasetPtr OpenDS(const std::string &osPath, bool bUpdate = false)
{
    return DatasetPtr(VOXADataset::FromHandle(
        VOXAOpen(osPath.c_str(), bUpdate ? VA_Update : VA_ReadOnly)));
}

inline DatasetPtr MemDS(int nX, int nY, int nBands, VOXADataType eType)
{
    RegisterDrivers();
    VOXADriver *poMem = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    return DatasetPtr(poMem->Create("", nX, nY, nBands, eType, nullptr));
}

inline std::vector<std::string> SplitLines(const std::string &os)
{
    std::vector<std::string> aos;
    std::istringstream oIn(os);
    std::string osLine;
    while (std::getline(oIn, osLine))
        aos.push_back(osLine);
    return aos;
}

/* Runs the independent layout reader over the files; the lines it prints
 * per file (node list, layers), keyed by file leaf name. The decoded
 * stored-form blocks of layer k are in "<file>.L<k>.dec". */
inline bool RunLayoutReader(const std::vector<std::string> &aosFiles,
                            std::map<std::string, std::vector<std::string>>
                                &oLinesByFile,
                            std::string &osOut)
{
    std::string osArgs;
    for (const auto &os : aosFiles)
        osArgs += "'" + os + "',";
    const std::string osScript = "import sys\nsys.argv = ['x'," + osArgs +
                                 "]\n" + HFALayoutPyCommon() +
                                 HFALayoutPyReader();
    if (!voxatest::RunPythonScript(osScript, osOut) ||
        osOut.find("DONE") == std::string::npos)
        return false;
    std::string osCurrent;
    for (const std::string &osLine : SplitLines(osOut))
    {
        if (osLine.rfind("FILE|", 0) == 0)
            osCurrent = osLine.substr(5);
        else
            oLinesByFile[osCurrent].push_back(osLine);
    }
    return true;
}

/* Prints every attribute table column of the file, read with the
 * independent dictionary decoder, as "COL|layer|name|type|rows|v0;v1;..."
 * (type: 0 integer, 1 real, 3 string). */
inline const char *HFAColumnDumpPy()
{
    return R"PY(
def dump_columns(path):
    buf = open(path, 'rb').read()
    hp, = struct.unpack_from('<I', buf, 16)
    version, freelist, root, ehl, dictptr = struct.unpack_from('<iIIhI', buf, hp)
    end = buf.index(b'\0', dictptr)
    types = parse_dictionary(buf[dictptr:end].decode('latin-1'))
    def hdr(pos):
        nxt, prev, parent, child, data, size = struct.unpack_from('<6I', buf, pos)
        name = buf[pos + 24:pos + 88].split(b'\0')[0].decode('latin-1')
        tname = buf[pos + 88:pos + 120].split(b'\0')[0].decode('latin-1')
        return nxt, child, data, name, tname
    def children(pos):
        _, c, _, _, _ = hdr(pos)
        while c:
            yield c
            c = hdr(c)[0]
    for lay in children(root):
        _, _, _, lname, ltype = hdr(lay)
        if ltype != 'Eimg_Layer':
            continue
        for dt in children(lay):
            if hdr(dt)[3] != 'Descriptor_Table':
                continue
            for col in children(dt):
                _, _, data, cname, ctype = hdr(col)
                if ctype != 'Edsc_Column':
                    continue
                v, _ = decode(types, 'Edsc_Column', buf, data)
                n, off, t = v['numRows'], v['columnDataPtr'], v['dataType']
                vals = []
                for i in range(n):
                    if t == 0:
                        vals.append(str(struct.unpack_from('<i', buf, off + 4 * i)[0]))
                    elif t == 1:
                        vals.append(repr(struct.unpack_from('<d', buf, off + 8 * i)[0]))
                    elif t == 3:
                        w = v['maxNumChars']
                        vals.append(buf[off + w * i:off + w * (i + 1)].split(b'\0')[0].decode('latin-1'))
                print('COL|%s|%s|%d|%d|%s' % (lname, cname, t, n, ';'.join(vals)))

for f in sys.argv[1:]:
    dump_columns(f)
print('DONE')
)PY";
}

}  // namespace hfatest

#endif
