// Entry points of the two launch flows behind the control's scripted methods.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

namespace qmr {

// The control passes its own IObjectWithSite; the flows reach the page address through its GetSite.
struct PageContext {
    IObjectWithSite* owner;
};

// The arguments are the page's VARIANTs as script passed them. A flow reads them only
// once the page has passed the origin check: a refused page's arguments are never
// looked at, let alone followed by reference or converted.

// Run: installs the setup manager from a Windows Installer package when needed, then starts it.
HRESULT RunInstallerFlow(const PageContext& page, const VARIANT* installerpath, const VARIANT* applicationarguments);

// Run2: reuses an installed setup manager of the requested version, or downloads and unpacks it.
HRESULT RunArchiveFlow(const PageContext& page, const VARIANT* applicationpath, const VARIANT* applicationarguments,
                       const VARIANT* applicationversion, const VARIANT* applicationname);

}  // namespace qmr
