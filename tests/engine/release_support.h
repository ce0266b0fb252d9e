// An extraction that a host's callback can interrupt in the middle of an item,
// and a look at which files the process still holds open.
#pragma once
#include <stdint.h>

#include <string>

#include "engine_test_support.h"

namespace qmrtest {

// A scratch folder name of the running test's own: ctest may run the cases of
// one program side by side.
std::string TestFolder(const std::string &prefix);

// An archive with one stored item of kBigSize bytes, so that the output is
// flushed (and the data progress reported) while the item is half written.
constexpr uint32_t kBigSize = 200000;
std::string BigItemArchive();

// Function 8 of every item of `archive` into `destination`, overwriting; the
// strings live as long as the job.
struct ExtractionJob {
    ExtractionJob(std::string archivePath, std::string destinationPath);
    std::string archive, destination;
    UNZIPCMDSTRUCT record;
};

// Turns the command's user log on and moves it to `path` through the host's
// text hook (text 143), where no other test writes; `path` must outlive the
// command. Every other callback is answered with 1.
void RedirectUserLog(UNZIPCMDSTRUCT &record, const std::string &path);

// True when this process still has the file open (on Windows: an exclusive
// open is refused with a sharing violation).
bool HeldOpen(const ScratchDir &dir, const std::string &relative);

}  // namespace qmrtest
