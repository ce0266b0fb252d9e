#include "fake_flows.h"

#include <stdexcept>

#include "launch.h"

namespace qmrtest {

FlowRecorder& Flows() {
    static FlowRecorder recorder;
    return recorder;
}

}  // namespace qmrtest

namespace {

HRESULT Answer(qmrtest::FlowRecorder& flows) {
    if (flows.behaviour == qmrtest::FlowRecorder::Behaviour::Throw) throw std::runtime_error("flow failed");
    return flows.answer;
}

}  // namespace

HRESULT RunInstallerFlow(const PageContext& page, const std::wstring& installerpath,
                         const std::wstring& applicationarguments) {
    qmrtest::FlowRecorder& flows = qmrtest::Flows();
    ++flows.installerCalls;
    flows.owner = page.owner;
    flows.arguments = {installerpath, applicationarguments};
    return Answer(flows);
}

HRESULT RunArchiveFlow(const PageContext& page, const std::wstring& applicationpath,
                       const std::wstring& applicationarguments, const std::wstring& applicationversion,
                       const std::wstring& applicationname) {
    qmrtest::FlowRecorder& flows = qmrtest::Flows();
    ++flows.archiveCalls;
    flows.owner = page.owner;
    flows.arguments = {applicationpath, applicationarguments, applicationversion, applicationname};
    return Answer(flows);
}
