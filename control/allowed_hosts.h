// The only web hosts whose pages may drive the control. Compiled in on purpose:
// nothing on the user's machine (registry, files) can widen this list.
#pragma once

namespace qmr {

constexpr const wchar_t* kAllowedHosts[] = {
    L"www.quillmar.com",           // production site
    L"beta.quillmar.com",          // public beta site
    L"qmrtest",                    // internal test server, bare name
    L"qmrtest.corp.quillmar.net",  // the same, fully qualified
    L"qmrbeta",                    // internal test-beta server, bare name
    L"qmrbeta.corp.quillmar.net",  // the same, fully qualified
};

constexpr unsigned kAllowedHostCount = sizeof(kAllowedHosts) / sizeof(kAllowedHosts[0]);

}  // namespace qmr
