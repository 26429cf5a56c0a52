// Test entry point shared by every suite.
//
// The whole suite runs under a locale whose decimal separator is a comma, so
// that any number that leaks through the C library's locale-aware functions
// shows up as a failure somewhere.
#include <gtest/gtest.h>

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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
