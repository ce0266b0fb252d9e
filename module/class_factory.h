// The class object of the control: one per process, never freed.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace qmr {

// The factory, created on first use; later calls return the same object.
IClassFactory* ControlClassFactory() noexcept;

}  // namespace qmr
