// A set spanned over removable disks, read the way a user meets it: the
// engine asks for a disk, the test "inserts" it (the drive now shows that
// disk's folder and label) and answers. Every request is checked for its
// message and numbers, and what a wrong disk, a Cancel or a missing disk does.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "os_testing.h"
#include "scratch_name.h"
#include "spanned_set.h"
#include "zip_builder.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

using namespace qmrtest;
using voltest::SpanItem;

namespace {

const char kLast[] = "Please insert the last disk of the Multi-Volume set. \nPress OK when ready or Cancel to abort.";
const char kOpenError[] = "ZIP File open error!";
const char kReadError[] = "ZIP File read error!";

std::string DiskOf(int disk, int of) {
    char text[128];
    snprintf(text, sizeof text, "Please insert Disk Volume %d of %d. \nPress OK when ready or Cancel to abort.", disk, of);
    return text;
}
std::string Disk(int disk) {
    char text[128];
    snprintf(text, sizeof text, "Please insert Disk Volume %d.  \nPress OK when ready or Cancel to abort.", disk);
    return text;
}

#ifdef _WIN32
// Under Wine a drive is redefined through the mount manager: as a removable
// drive on a folder (given in Windows form) with a label, or, without a
// folder, as no drive at all. False when that is not possible (not Wine, or
// the call is refused).
bool WineDefineDrive(char letter, const std::string &windowsFolder, const std::string &label) {
    std::string mountPoint;
    if (!windowsFolder.empty()) {
        using UnixName = char *(CDECL *)(LPCWSTR);
        auto unixName =
            reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
        if (!unixName) return false;
        wchar_t wide[MAX_PATH];
        if (!MultiByteToWideChar(CP_ACP, 0, windowsFolder.c_str(), -1, wide, MAX_PATH)) return false;
        char *folder = unixName(wide);
        if (!folder) return false;
        mountPoint = folder;
        HeapFree(GetProcessHeap(), 0, folder);
    }
    std::wstring wideLabel(label.begin(), label.end());

    struct Drive {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDev;
        WCHAR letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };
    std::vector<char> buffer(sizeof(Drive));
    Drive d = {};
    d.type = mountPoint.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_REMOVABLE;
    d.fsType = 1;  // FAT
    d.serial = 0x1234;
    d.letter = static_cast<WCHAR>(tolower(letter));
    if (!mountPoint.empty()) {
        d.mountPointOffset = static_cast<USHORT>(buffer.size());
        buffer.insert(buffer.end(), mountPoint.begin(), mountPoint.end());
        buffer.push_back('\0');
    }
    if (buffer.size() % 2) buffer.push_back('\0');
    if (!label.empty()) {
        d.labelOffset = static_cast<USHORT>(buffer.size());
        const char *w = reinterpret_cast<const char *>(wideLabel.c_str());
        buffer.insert(buffer.end(), w, w + (wideLabel.size() + 1) * sizeof(WCHAR));
    }
    d.size = static_cast<ULONG>(buffer.size());
    memcpy(buffer.data(), &d, sizeof d);
    HANDLE mgr = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (mgr == INVALID_HANDLE_VALUE) return false;
    const DWORD kDefineUnixDrive = CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(mgr, kDefineUnixDrive, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                              &returned, nullptr);
    CloseHandle(mgr);
    return ok != FALSE;
}
#endif

// Drive A: as a removable drive whose disk can be changed: natively the OS
// layer maps the letter to a folder and reads the label from the folder's
// ".windows-label"; under Wine the mount manager redefines the drive. The
// folders are disk1, disk2, ... of a scratch folder.
class DiskDrive {
public:
    explicit DiskDrive(const ScratchDir &disks) : disks_(disks) {
#ifndef _WIN32
        setenv("QMR_REMOVABLE_DRIVES", "A", 1);
#endif
    }
    ~DiskDrive() {
#ifdef _WIN32
        WineDefineDrive('A', "", "");  // A: goes away with its folders
#else
        unsetenv("QMR_REMOVABLE_DRIVES");
        unsetenv("QMR_DRIVE_A");
#endif
    }
    // False when the drive cannot be redefined here.
    bool Insert(int disk) {
        inserted_ = disk;
        const std::string folder = "disk" + std::to_string(disk);
#ifdef _WIN32
        disks_.Write(folder + "/.keep", "");
        std::string label = disks_.Exists(folder + "/.windows-label") ? disks_.Read(folder + "/.windows-label") : "";
        label = label.substr(0, label.find_first_of("\r\n"));
        return WineDefineDrive('A', disks_.Path(folder), label);
#else
        setenv("QMR_DRIVE_A", disks_.NativePath(folder).c_str(), 1);
        return true;
#endif
    }
    int inserted() const { return inserted_; }

private:
    const ScratchDir &disks_;
    int inserted_ = 0;
};

// What the engine showed in its own boxes, and who answers them.
struct Shown {
    std::string text;
    int inserted;  // the disk in the drive when the box came up
};
std::vector<Shown> g_shown;
std::function<int32_t(const std::string &)> g_user;

int32_t UserAtTheBox(const char *text, const char *, uint32_t) {
    return g_user ? g_user(text) : 2;
}

class DiskRequests : public ::testing::Test {
protected:
    EngineSession session;
    ScratchDir disks{readtest::ScratchName("disks")};
    ScratchDir dest{readtest::ScratchName("disk-dest")};
    DiskDrive drive{disks};
    std::vector<SpanItem> items;
    std::vector<std::string> volumes;

    void SetUp() override {
        if (!drive.Insert(0)) GTEST_SKIP() << "drive A: cannot be redefined here";
        g_shown.clear();
        qmr::OsSetMessageBoxHookForTesting(UserAtTheBox);
    }
    void TearDown() override {
        qmr::OsSetMessageBoxHookForTesting(nullptr);
        g_user = nullptr;
    }
    // Writes the set, one volume per disk, each labelled as its number asks.
    void MakeDisks(const std::vector<SpanItem> &set, const voltest::SpanLayout &layout, bool labelled = true) {
        items = set;
        volumes = voltest::BuildSpannedSet(items, layout);
        for (size_t i = 0; i < volumes.size(); ++i) {
            const std::string folder = "disk" + std::to_string(i + 1);
            disks.Write(folder + "/set.zip", volumes[i]);
            char label[16];
            snprintf(label, sizeof label, "PKBACK# %03zu", i + 1);
            if (labelled) disks.Write(folder + "/.windows-label", std::string(label) + "\n");
        }
    }
    // The user inserts whatever `pick` says for the text shown and presses OK
    // (or Cancel when it says 0).
    void User(std::function<int(const std::string &, int)> pick) {
        g_user = [this, pick](const std::string &text) -> int32_t {
            g_shown.push_back({text, drive.inserted()});
            int disk = pick(text, drive.inserted());
            if (disk == 0) return 2;
            drive.Insert(disk);
            return 1;
        };
    }
    int32_t ExtractAll(const char *destination = nullptr) {
        std::string archive = "A:\\set.zip", to = destination ? destination : dest.Path();
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(to.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.recurseFlag = 1;
        r.overWriteFlag = 1;
        return UnzipCommand(&r);
    }
    std::map<std::string, std::string> Written() const {
        std::map<std::string, std::string> out;
        for (const std::string &f : dest.Tree()) out[f] = Sha256Hex(dest.Read(f));
        return out;
    }
    std::map<std::string, std::string> Wanted() const {
        std::map<std::string, std::string> out;
        for (const SpanItem &it : items) out[it.name] = Sha256Hex(it.data);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Shown &s : g_shown) out.push_back(s.text);
        return out;
    }
};

// Disk n asked for as "n of N" or "n", or the last disk: the disk it names.
int Named(const std::string &text, int total) {
    if (text == kLast) return total;
    for (int n = 1; n <= total; ++n) {
        if (text == DiskOf(n, total) || text == Disk(n)) return n;
    }
    return -1;
}

// Two items over three disks: the first runs from disk 1 onto disk 2, the
// directory and end record are on disk 3.
std::vector<SpanItem> ThreeDiskItems() {
    return {{"one.bin", voltest::Noise(300, 21), ""}, {"two.bin", voltest::Noise(10, 22), ""}};
}

TEST_F(DiskRequests, EveryDiskInsertedInOrder) {
    MakeDisks(ThreeDiskItems(), {200, true});
    ASSERT_EQ(3u, volumes.size());
    drive.Insert(1);
    User([](const std::string &text, int) { return Named(text, 3); });
    ASSERT_EQ(0, ExtractAll());
    EXPECT_EQ(Wanted(), Written());
    // The end record first, then the first item's local header (of the
    // total), then where its data goes on (the short form, also when the total
    // is known); the second item's header is on the disk already in.
    EXPECT_EQ((std::vector<std::string>{kLast, DiskOf(1, 3), Disk(2)}), Texts());
}

TEST_F(DiskRequests, AWrongLabelIsAskedForAgain) {
    MakeDisks(ThreeDiskItems(), {200, true});
    drive.Insert(3);
    int wrongOnce = 0;
    // For disk 2 the user first inserts disk 1 again, whose label says 001.
    User([&](const std::string &text, int) {
        int n = Named(text, 3);
        if (n == 2 && text == Disk(2) && wrongOnce++ == 0) return 1;
        return n;
    });
    ASSERT_EQ(0, ExtractAll());
    EXPECT_EQ(Wanted(), Written());
    EXPECT_EQ((std::vector<std::string>{DiskOf(1, 3), Disk(2), Disk(2)}), Texts());
}

TEST_F(DiskRequests, CancelEndsTheCommandWith48) {
    MakeDisks(ThreeDiskItems(), {200, true});
    struct Case {
        const char *name;
        std::string cancelAt;  // the request answered with Cancel
    } cases[] = {{"last disk", kLast}, {"local header", DiskOf(1, 3)}, {"data goes on", Disk(2)}};
    for (const Case &c : cases) {
        // A fresh thread state each time, so that every case starts with no
        // end records known.
        FreeThreadState();
        ASSERT_EQ(1, AllocThreadState());
        drive.Insert(1);
        g_shown.clear();
        User([&](const std::string &text, int) { return text == c.cancelAt ? 0 : Named(text, 3); });
        EXPECT_EQ(48, ExtractAll()) << c.name;
        ASSERT_FALSE(g_shown.empty());
        EXPECT_EQ(c.cancelAt, g_shown.back().text) << c.name << ": nothing asked after the Cancel";
    }
}

TEST_F(DiskRequests, ADirectoryOverSeveralDisksIsAskedForDiskByDisk) {
    std::vector<SpanItem> set;
    for (int i = 0; i < 6; ++i) set.push_back({"f" + std::to_string(i) + ".bin", voltest::Noise(60, 30 + i), ""});
    MakeDisks(set, {140, true});
    const int total = static_cast<int>(volumes.size());
    ASSERT_GE(total, 5);
    drive.Insert(total);
    User([total](const std::string &text, int) { return Named(text, total); });
    ASSERT_EQ(0, ExtractAll());
    EXPECT_EQ(Wanted(), Written());
    ASSERT_GE(g_shown.size(), 2u);
    // The directory starts on an earlier disk: it is asked for by number and total.
    const int first = Named(g_shown[0].text, total);
    EXPECT_LT(first, total);
    EXPECT_EQ(DiskOf(first, total), g_shown[0].text);
}

TEST_F(DiskRequests, OpenAndReadErrorsAskForTheSameDiskAgain) {
    std::vector<SpanItem> set;
    for (int i = 0; i < 6; ++i) set.push_back({"f" + std::to_string(i) + ".bin", voltest::Noise(60, 30 + i), ""});
    MakeDisks(set, {140, true});
    const int total = static_cast<int>(volumes.size());
    // An empty drive (no set.zip) and then a disk of another set (no entries)
    // before the right one, for the first directory disk.
    disks.Write("disk99/.windows-label", "PKBACK# 099\n");
    disks.Write("disk98/set.zip", std::string(200, 'x'));
    drive.Insert(total);
    int directoryAsks = 0;
    User([&](const std::string &text, int) {
        if (text == kOpenError || text == kReadError) return 1000;  // the alert: OK, nothing changed
        int n = Named(text, total);
        if (n < total && text == DiskOf(n, total) && directoryAsks++ < 2) return directoryAsks == 1 ? 99 : 98;
        return n;
    });
    ASSERT_EQ(0, ExtractAll());
    EXPECT_EQ(Wanted(), Written());
    std::vector<std::string> t = Texts();
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(kOpenError, t[1]);
    EXPECT_EQ(t[0], t[2]) << "the same disk is asked for again";
    EXPECT_EQ(kReadError, t[3]);
    EXPECT_EQ(t[0], t[4]);
}

// Commands after the first keep the end records; the disk left in the drive
// is the current one: an item on it needs no request, one elsewhere asks for
// its disk, and the comment (function 6) asks for the last disk.
TEST_F(DiskRequests, LaterCommandsKnowTheDiskInTheDrive) {
    MakeDisks(ThreeDiskItems(), {200, true});
    drive.Insert(3);
    User([](const std::string &text, int) { return Named(text, 3); });
    ASSERT_EQ(0, ExtractAll());
    ASSERT_EQ(2, drive.inserted());
    g_shown.clear();
    std::string archive = "A:\\set.zip", to = dest.Path();
    UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
    r.lpszDestination = const_cast<char *>(to.c_str());
    r.overWriteFlag = 1;
    r.index = 1;
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_TRUE(Texts().empty()) << "two.bin is on the disk in the drive";
    r.index = 0;
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ((std::vector<std::string>{DiskOf(1, 3), Disk(2)}), Texts());
    EXPECT_EQ(Wanted(), Written());

    g_shown.clear();
    char comment[64] = "x";
    UNZIPCMDSTRUCT c = MakeRecord(170, 6, archive.c_str());
    c.lpszReturnString = comment;
    c.returnCount = sizeof comment - 1;
    EXPECT_EQ(0, UnzipCommand(&c));
    EXPECT_EQ((std::vector<std::string>{kLast}), Texts());
    EXPECT_EQ(3, drive.inserted());
    EXPECT_EQ(0, c.returnCount);
}

// A first disk that holds only directory entries and no end record: the
// number of the last disk is not known, so the disks after it are asked for
// by number alone, and the directory ends where the items begin.
TEST_F(DiskRequests, ADirectoryOnlyFirstDiskAsksForTheNextByNumberAlone) {
    const std::vector<SpanItem> set = {{"a.txt", "a", ""}, {"b.txt", "b", ""}, {"c.txt", "c", ""}};
    const std::string whole = voltest::BuildSpannedSet(set, {1 << 20, false}).at(0);
    // Central headers of one-character names: 46 + 5 bytes each, then the end record.
    const size_t header = 46 + 5, directory = whole.size() - 22 - 3 * header;
    disks.Write("disk1/set.zip", whole.substr(directory, 2 * header));
    disks.Write("disk2/set.zip", whole.substr(directory + 2 * header, header) + whole.substr(0, directory));
    drive.Insert(1);
    User([](const std::string &text, int) { return Named(text, 3); });
    std::string archive = "A:\\set.zip";
    UNZIPCMDSTRUCT length = MakeRecord(170, 5, archive.c_str());
    EXPECT_EQ(0, UnzipCommand(&length));
    EXPECT_EQ(0, length.returnCount);
    EXPECT_EQ((std::vector<std::string>{Disk(2)}), Texts());

    // Counting needs the end record, which no disk holds: the last disk is
    // asked for a bounded number of times however often the user says OK.
    g_shown.clear();
    UNZIPCMDSTRUCT count = MakeRecord(170, 1, archive.c_str());
    EXPECT_EQ(48, UnzipCommand(&count));
    const std::vector<std::string> t = Texts();
    EXPECT_GE(t.size(), 2u);
    EXPECT_LE(t.size(), 8u);
    for (const std::string &text : t) EXPECT_EQ(kLast, text);
}

// A disk whose local header bears another name is asked for again; a user who
// keeps inserting it is asked a bounded number of times, then the command
// ends as refused.
TEST_F(DiskRequests, AHeaderOfAnotherNameIsAskedForAgainBoundedly) {
    MakeDisks(ThreeDiskItems(), {200, true});
    std::string other = volumes[0];
    const size_t at = other.find("one.bin");
    ASSERT_NE(std::string::npos, at);
    other.replace(at, 7, "new.bin");
    disks.Write("disk9/set.zip", other);
    disks.Write("disk9/.windows-label", "PKBACK# 001\n");
    drive.Insert(3);
    User([](const std::string &text, int) { return text == DiskOf(1, 3) ? 9 : Named(text, 3); });
    EXPECT_EQ(48, ExtractAll());
    const std::vector<std::string> t = Texts();
    EXPECT_GE(t.size(), 2u);
    EXPECT_LE(t.size(), 8u);
    for (const std::string &text : t) EXPECT_EQ(DiskOf(1, 3), text);
}

TEST_F(DiskRequests, TheSameRemovableDriveForArchiveAndDestinationIsRefused) {
    MakeDisks(ThreeDiskItems(), {200, true});
    drive.Insert(3);
    User([](const std::string &text, int) { return Named(text, 3); });
    EXPECT_EQ(12, ExtractAll("A:\\out"));
    std::vector<std::string> t = Texts();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ("The same disk volume can not be used as both the source and destination", t.back());
}

}  // namespace
