// A library in the plug-in directory that exports no registration entry.
#include "qox_port.h"

extern "C" QOX_DLL int voxa_testnoentry_unrelated()
{
    return 42;
}
