// Helpers shared by engine tests in both builds: a scratch folder named the way
// the engine names paths, a record builder, and capture of what the engine
// would show.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "unzip.h"

namespace qmrtest {

// A fresh, empty folder for one test. Path() is in Windows form as the engine
// expects ("T:\..." natively, "Z:\..." under Wine); NativePath() is for the test.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &name);
    ~ScratchDir();
    std::string Path(const std::string &relative = "") const;
    std::string NativePath(const std::string &relative = "") const;
    std::string Read(const std::string &relative) const;
    bool Exists(const std::string &relative) const;
    void Write(const std::string &relative, const std::string &bytes) const;
    // Every file below the folder, relative, sorted ("a/b.txt"; folders end in '/').
    std::vector<std::string> Tree() const;
    static std::vector<std::string> TreeOf(const std::string &nativeFolder);
    // The content of every regular file below the folder, whatever its name's
    // characters (read through wide paths on Windows).
    std::vector<std::string> FileContents() const;

private:
    std::string native_;
    std::string windows_;
};

// Path of a shared or project fixture, in the form the engine expects.
std::string SharedFixture(const std::string &name);
std::string ProjectFixture(const std::string &name);
std::string ReadNativeFile(const std::string &nativePath);
// The rows of the shared archives/expected.tsv after its header, as cells
// (archive, entry, method, flags, size, sha256, password, producer).
std::vector<std::vector<std::string>> ExpectedRows();

// A record of the given size, zero-filled, quiet, with the archive set.
UNZIPCMDSTRUCT MakeRecord(int32_t size, int32_t function, const char *archive = nullptr);

// Everything the engine offered to the host's message callback.
struct HostCall {
    int32_t kind, buttons, first, second;
    std::string text, title;
};

// Installs itself as the record's message callback. Answers `answer` to every
// prompt; kind-13 lookups are recorded and may be rewritten through `rewrite`.
class HostRecorder {
public:
    HostRecorder();
    ~HostRecorder();
    void Attach(UNZIPCMDSTRUCT &record);
    std::vector<HostCall> calls;
    int32_t answer = 1;
    // text number -> replacement, applied on lookups
    std::vector<std::pair<int32_t, std::string>> rewrite;
    // called on every callback, inside the command
    void (*during)(HostRecorder &self, int32_t kind) = nullptr;
    int32_t nestedResult = -1;
    std::vector<HostCall> Kind(int32_t kind) const;
};

// Counts the engine's own message boxes and overwrite dialogs instead of
// showing them (a dialog's flags read -1).
struct OwnBoxCapture {
    OwnBoxCapture();
    ~OwnBoxCapture();
    static std::vector<HostCall> boxes;
    static int32_t answer;
};

// Engine lifetime for one test.
struct EngineSession {
    EngineSession();
    ~EngineSession();
};

}  // namespace qmrtest
