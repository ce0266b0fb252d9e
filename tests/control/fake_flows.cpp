#include "fake_flows.h"

#include <initializer_list>
#include <stdexcept>

#include "launch.h"
#include "variant_args.h"

namespace qmrtest {

FlowRecorder& Flows() {
    static FlowRecorder recorder;
    return recorder;
}

}  // namespace qmrtest

namespace {

HRESULT Answer(qmrtest::FlowRecorder& flows, const qmr::PageContext& page,
               std::initializer_list<const VARIANT*> arguments) {
    flows.owner = page.owner;
    flows.arguments.clear();
    flows.argumentsRefused = false;
    for (const VARIANT* argument : arguments) {
        std::wstring text;
        if (!qmr::ReadScriptArgument(argument, text)) {
            flows.arguments.clear();
            flows.argumentsRefused = true;
            return E_FAIL;
        }
        flows.arguments.push_back(text);
    }
    if (flows.behaviour == qmrtest::FlowRecorder::Behaviour::Throw) throw std::runtime_error("flow failed");
    return flows.answer;
}

}  // namespace

namespace qmr {

HRESULT RunInstallerFlow(const PageContext& page, const VARIANT* installerpath, const VARIANT* applicationarguments) {
    qmrtest::FlowRecorder& flows = qmrtest::Flows();
    ++flows.installerCalls;
    return Answer(flows, page, {installerpath, applicationarguments});
}

HRESULT RunArchiveFlow(const PageContext& page, const VARIANT* applicationpath, const VARIANT* applicationarguments,
                       const VARIANT* applicationversion, const VARIANT* applicationname) {
    qmrtest::FlowRecorder& flows = qmrtest::Flows();
    ++flows.archiveCalls;
    return Answer(flows, page, {applicationpath, applicationarguments, applicationversion, applicationname});
}

}  // namespace qmr
