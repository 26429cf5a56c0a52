/*
 * voxaallregister.cpp: registration of every driver, in the order that
 * decides which driver gets the first chance at a file.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"

void QOX_STDCALL VOXAAllRegister()
{
    VOXAFlatCallVoid("VOXAAllRegister",
                     []
                     {
                         VOXADriverManager *poDM = GetVOXADriverManager();

                         // Plug-ins come first, so that one may take the
                         // place of a built-in driver of the same name.
                         poDM->AutoLoadDrivers();

                         // The built-in drivers register here, each through
                         // its own registration function, as they land.

                         poDM->AutoSkipDrivers();
                         poDM->ReorderDrivers();
                     });
}

void ZEKRegisterAll()
{
    VOXAAllRegister();
}
