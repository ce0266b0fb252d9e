// Process-wide state of the COM server: the lock count that decides whether the
// DLL may be unloaded, the DLL's instance handle, and the type information that
// IDispatch answers from.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace qmr {

// Living objects, running scripted calls and LockServer(TRUE) calls. Interlocked:
// DllCanUnloadNow may be asked from another thread than the objects' apartments.
// When the count comes back to 0 the cached type information goes with it, on the
// thread that let go (never from DllMain, where oleaut32 may not be called).
void ModuleLock() noexcept;
void ModuleUnlock() noexcept;
LONG ModuleLockCount() noexcept;

void SetModuleInstance(HINSTANCE instance) noexcept;
HINSTANCE ModuleInstance() noexcept;

// Type information of Iqmrimdownloadiface from the registered type library
// (version 1.0), loaded on first use and kept while the module is in use.
// A failed load is not remembered: registering the library later makes the
// methods reachable without restarting the host. Returns a new reference.
HRESULT GetControlTypeInfo(ITypeInfo** typeInfo) noexcept;

// Drops the cached type information; the next use loads it again.
void ReleaseControlTypeInfo() noexcept;

}  // namespace qmr
