// Test entry point shared by every suite.
//
// The whole suite runs under a locale whose decimal separator is a comma, so
// that any number that leaks through the C library's locale-aware functions
// shows up as a failure somewhere.
//
// The tests see only the support files they point at: the library's own data
// directory, wherever the program sits, is replaced by one that holds nothing,
// so that data installed on the machine (or beside the program) never answers
// for a file a test means to be missing. Tests that want the shipped files
// push the source tree's data directory themselves.
#include <gtest/gtest.h>

#include "qox_findfile_p.h"

#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    const char *const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                      "fr_FR.utf8"};
    const char *chosen = nullptr;
    for (const char *name : candidates)
    {
        if (setlocale(LC_ALL, name) != nullptr)
        {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr)
        fprintf(stderr, "warning: no comma-decimal locale installed; run scripts/setup.sh\n");
    QOXSetInstallDataDir(VOXA_TEST_INSTALL_DATA_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
