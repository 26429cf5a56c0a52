// Shows what the library can do so far.
#include "qox_error.h"

int main()
{
    QOXDebug("DEMO", "starting");
    return 0;
}
