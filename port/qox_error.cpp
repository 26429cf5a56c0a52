// Placeholder until the error system lands.
#include "qox_error.h"
