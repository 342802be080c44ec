/*
 * Holds the installed host as a plain pointer, null at first.
 */
#include "modules/ModuleHost.h"

namespace
{
IModuleHost* g_pHost = nullptr;
}

IModuleHost* GetModuleHost() { return g_pHost; }

void SetModuleHost(IModuleHost* host) { g_pHost = host; }
