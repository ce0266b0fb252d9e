// Whether an inserted disk may serve as volume v: its label, and the cases
// that take any disk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "volumes.h"

using namespace qmrtest;

namespace {

#ifndef _WIN32
TEST(VolumeLabel, PkbackLabelsOnARemovableDrive) {
    EngineSession session;
    ASSERT_EQ(1, AllocThreadState());
    ScratchDir disk(readtest::ScratchName("label-disk"));
    setenv("QMR_DRIVE_A", disk.NativePath().c_str(), 1);
    qmr::EngineState *st = qmr::CurrentState();
    struct Case {
        const char *label;     // nullptr: no label
        const char *path;
        int32_t volume;
        bool removable, multiVolume, splitParts, anyDisk;
        int32_t accepted;
    } cases[] = {
        {"PKBACK# 007", "A:\\set.zip", 7, true, true, false, false, 1},
        {"PKBACK# 007", "A:\\set.zip", 8, true, true, false, false, 0},
        {"pkback# 007", "A:\\set.zip", 7, true, true, false, false, 0},   // case counts
        {"PKBACK# 7", "A:\\set.zip", 7, true, true, false, false, 0},     // three digits
        {"PKBACK# 120", "A:\\set.zip", 120, true, true, false, false, 1},
        {nullptr, "A:\\set.zip", 1, true, true, false, false, 0},
        {"PKBACK# 001", "", 1, true, true, false, false, 0},              // no path
        {"PKBACK# 001", "A:\\set.zip", 1, true, false, false, false, 0},  // not a multi-volume set
        {"PKBACK# 001", "A:\\set.zip", 1, false, true, false, false, 0},  // a fixed drive
        {"OTHER", "A:\\set.zip", 1, true, true, true, false, 1},          // split parts take any file
        {"OTHER", "A:\\set.zip", 1, true, true, false, true, 1},          // bit 9: any disk
        {nullptr, "", 1, false, false, false, true, 1},
    };
    for (const Case &c : cases) {
        if (c.label) {
            disk.Write(".windows-label", std::string(c.label) + "\n");
        } else {
            remove(disk.NativePath(".windows-label").c_str());
        }
        if (c.removable) {
            setenv("QMR_REMOVABLE_DRIVES", "A", 1);
        } else {
            unsetenv("QMR_REMOVABLE_DRIVES");
        }
        st->arc.multiVolume = c.multiVolume;
        st->arc.splitParts = c.splitParts;
        st->cmd.options.noLabelCheck = c.anyDisk;
        EXPECT_EQ(c.accepted, qmr::CheckVolumeLabel(c.path, c.volume))
            << (c.label ? c.label : "(none)") << " volume " << c.volume << " path " << c.path;
    }
    unsetenv("QMR_REMOVABLE_DRIVES");
    unsetenv("QMR_DRIVE_A");
}
#endif

TEST(VolumeLabel, EveryDriveIsRemovableWithBit7) {
    EngineSession session;
    ASSERT_EQ(1, AllocThreadState());
    qmr::EngineState *st = qmr::CurrentState();
    st->cmd.options.allRemovable = 1;
    EXPECT_EQ(1, qmr::IsRemovableDrive(qmr::DriveOfPath("C:\\fixed.zip")));
    st->cmd.options.allRemovable = 0;
#ifndef _WIN32
    unsetenv("QMR_REMOVABLE_DRIVES");
    EXPECT_EQ(0, qmr::IsRemovableDrive(3));
#endif
}

}  // namespace
