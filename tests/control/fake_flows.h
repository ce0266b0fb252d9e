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
    // Of the last call, in parameter order, read by the flows' own argument rule.
    std::vector<std::wstring> arguments;
    bool argumentsRefused = false;  // the rule refused one of them: the flow answered E_FAIL
    IObjectWithSite* owner = nullptr;     // PageContext::owner of the last call
    HRESULT answer = S_OK;
    Behaviour behaviour = Behaviour::Answer;
};

// Reset by every test that looks at it.
FlowRecorder& Flows();

}  // namespace qmrtest
