// Process-wide state of the COM server: the lock count that decides whether the
// DLL may be unloaded, the DLL's instance handle, and the type information that
// IDispatch answers from.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace qmr {

// Living objects and LockServer(TRUE) calls. Interlocked: DllCanUnloadNow may
// be asked from another thread than the objects' apartments.
void ModuleLock() noexcept;
void ModuleUnlock() noexcept;
LONG ModuleLockCount() noexcept;

void SetModuleInstance(HINSTANCE instance) noexcept;
HINSTANCE ModuleInstance() noexcept;

// Type information of Iqmrimdownloadiface from the registered type library
// (version 1.0), loaded on first use and kept for the life of the process.
// A failed load is not remembered: registering the library later makes the
// methods reachable without restarting the host. Returns a new reference.
HRESULT GetControlTypeInfo(ITypeInfo** typeInfo) noexcept;

// Drops the cached type information; called when the DLL is unloaded.
void ReleaseControlTypeInfo() noexcept;

}  // namespace qmr
