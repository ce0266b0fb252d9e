#include "engine_test_support.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os_testing.h"

namespace fs = std::filesystem;

namespace qmrtest {

namespace {

std::string Backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string Join(const std::string &a, const std::string &b) {
    if (b.empty()) return a;
    return a + "/" + b;
}

HostRecorder *g_recorder = nullptr;

int32_t UZ_STDCALL RecorderCallback(int32_t kind, int32_t buttons, int32_t first, int32_t second, char *text,
                                    char *title, int32_t userData) {
    HostRecorder *self = reinterpret_cast<HostRecorder *>(static_cast<intptr_t>(userData));
    self->calls.push_back({kind, buttons, first, second, text ? text : "", title ? title : ""});
    if (self->during) self->during(*self, kind);
    if (kind == UZ_MSG_TEXT_LOOKUP) {
        for (auto &r : self->rewrite) {
            if (r.first == first) strcpy(text, r.second.c_str());
        }
        return 0;
    }
    return self->answer;
}

int32_t OwnBox(const char *text, const char *title, uint32_t flags) {
    OwnBoxCapture::boxes.push_back({-1, static_cast<int32_t>(flags), 0, 0, text, title});
    return OwnBoxCapture::answer;
}

// The overwrite dialog counts as one of the engine's own windows; its flags
// read -1.
int32_t OwnPromptDialog(const char *text, const char *title) { return OwnBox(text, title, 0xFFFFFFFFu); }

}  // namespace

ScratchDir::ScratchDir(const std::string &name) {
    std::string root = Join(QMR_TEST_BINARY_DIR, "scratch");
    native_ = Join(root, name);
#ifdef _WIN32
    windows_ = Backslashes(native_);
#else
    setenv("QMR_DRIVE_T", root.c_str(), 1);
    windows_ = "T:\\" + Backslashes(name);
#endif
    std::error_code ec;
    fs::remove_all(native_, ec);
    fs::create_directories(native_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Read-only files left by a test must not keep the folder alive.
    for (auto it = fs::recursive_directory_iterator(native_, ec); it != fs::recursive_directory_iterator(); ++it) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(native_, ec);
}

std::string ScratchDir::Path(const std::string &relative) const {
    return relative.empty() ? windows_ : windows_ + "\\" + Backslashes(relative);
}

std::string ScratchDir::NativePath(const std::string &relative) const { return Join(native_, relative); }

std::string ScratchDir::Read(const std::string &relative) const { return ReadNativeFile(NativePath(relative)); }

bool ScratchDir::Exists(const std::string &relative) const { return fs::exists(NativePath(relative)); }

void ScratchDir::Write(const std::string &relative, const std::string &bytes) const {
    fs::path p = NativePath(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> ScratchDir::Tree() const { return TreeOf(native_); }

std::vector<std::string> ScratchDir::TreeOf(const std::string &nativeFolder) {
    std::vector<std::string> out;
    for (auto &e : fs::recursive_directory_iterator(nativeFolder)) {
        std::string rel = fs::relative(e.path(), nativeFolder).generic_string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ScratchDir::FileContents() const {
    std::vector<std::string> out;
    for (auto &e : fs::recursive_directory_iterator(native_)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out.push_back(s.str());
    }
    return out;
}

std::string SharedFixture(const std::string &name) { return std::string(QMR_SHARED_FIXTURES_DIR) + "/" + name; }
std::string ProjectFixture(const std::string &name) { return std::string(QMR_FIXTURES_DIR) + "/" + name; }

std::string ReadNativeFile(const std::string &nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::vector<std::string>> ExpectedRows() {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(ReadNativeFile(SharedFixture("archives/expected.tsv")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ls(line);
        std::string cell;
        while (std::getline(ls, cell, '\t')) cells.push_back(cell);
        while (cells.size() < 8) cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

UNZIPCMDSTRUCT MakeRecord(int32_t size, int32_t function, const char *archive) {
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = size;
    r.function = function;
    r.lpszZIPFile = const_cast<char *>(archive);
    r.quietFlag = 1;
    r.index = -1;
    return r;
}

HostRecorder::HostRecorder() { g_recorder = this; }
HostRecorder::~HostRecorder() { g_recorder = nullptr; }

void HostRecorder::Attach(UNZIPCMDSTRUCT &record) {
    record.lpMessageDisplay = RecorderCallback;
    record.lpMessageDisplayData = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
}

std::vector<HostCall> HostRecorder::Kind(int32_t kind) const {
    std::vector<HostCall> out;
    for (auto &c : calls) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

std::vector<HostCall> OwnBoxCapture::boxes;
int32_t OwnBoxCapture::answer = 1;

OwnBoxCapture::OwnBoxCapture() {
    boxes.clear();
    answer = 1;
    qmr::OsSetMessageBoxHookForTesting(OwnBox);
    qmr::OsSetPromptDialogHookForTesting(OwnPromptDialog);
}
OwnBoxCapture::~OwnBoxCapture() {
    qmr::OsSetMessageBoxHookForTesting(nullptr);
    qmr::OsSetPromptDialogHookForTesting(nullptr);
}

EngineSession::EngineSession() { EngineInit(nullptr); }
EngineSession::~EngineSession() {
    FreeThreadState();
    EngineTerm();
}

}  // namespace qmrtest
