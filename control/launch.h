// Entry points of the two launch flows behind the control's scripted methods.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <string>

// The control passes its own IObjectWithSite; the flows reach the page address through its GetSite.
struct PageContext { IObjectWithSite* owner; };

// Run: installs the setup manager from a Windows Installer package when needed, then starts it.
HRESULT RunInstallerFlow(const PageContext& page, const std::wstring& installerpath,
                         const std::wstring& applicationarguments);

// Run2: reuses an installed setup manager of the requested version, or downloads and unpacks it.
HRESULT RunArchiveFlow(const PageContext& page, const std::wstring& applicationpath,
                       const std::wstring& applicationarguments, const std::wstring& applicationversion,
                       const std::wstring& applicationname);
