// Stands in for the launch flows so the control object can be tested on its own:
// records what the control hands over and answers what the test asks for.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

namespace qmrtest {

struct FlowRecorder {
    enum class Behaviour { Answer, Throw };

    int installerCalls = 0;
    int archiveCalls = 0;
    std::vector<std::wstring> arguments;  // of the last call, in parameter order
    IObjectWithSite* owner = nullptr;     // PageContext::owner of the last call
    HRESULT answer = S_OK;
    Behaviour behaviour = Behaviour::Answer;
};

// Reset by every test that looks at it.
FlowRecorder& Flows();

}  // namespace qmrtest
