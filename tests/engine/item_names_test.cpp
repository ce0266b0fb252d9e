// The names under which items are created: the stored name made safe, the
// device names Windows still takes with blanks or superscript digits, and the
// final component again after a cut, in ANSI and in UTF-8.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine_test_support.h"
#include "item_names.h"
#include "os_testing.h"

using namespace qmrtest;
using qmr::NameText;

namespace {

class ItemNamesTest : public ::testing::Test {
protected:
    EngineSession session;
};

std::string Sanitized(const std::string &name, NameText text) {
    char buffer[2048];
    snprintf(buffer, sizeof buffer, "%s", name.c_str());
    qmr::SanitizeItemName(buffer, sizeof buffer, text);
    return buffer;
}

// Stored names that leave the destination, name a device or carry characters
// Windows refuses.
TEST_F(ItemNamesTest, HostileNames) {
    struct Case {
        const char *stored, *ansi, *utf8;  // nullptr: as in ANSI
    };
    const Case cases[] = {
        {"../../a", "a", nullptr},
        {"C:/x/./y/", "x\\y\\", nullptr},
        {"name:stream", "name_stream", nullptr},
        {"trail. ", "trail", nullptr},
        {"CON", "_CON", nullptr},
        {"nul.txt", "_nul.txt", nullptr},
        // Blanks before the extension do not hide a device from Windows.
        {"NUL .txt", "_NUL .txt", nullptr},
        {"COM1 .log", "_COM1 .log", nullptr},
        {"a/AUX  .c", "a\\_AUX  .c", nullptr},
        {"conout$ . .x", "_conout$ . .x", nullptr},
        {"COM0", "_COM0", nullptr},
        // The superscript digits are digits to Windows: code page 1252 bytes.
        {"COM\xB9", "_COM\xB9", "COM\xB9"},
        {"d/LPT\xB2.txt", "d\\_LPT\xB2.txt", "d\\LPT\xB2.txt"},
        {"lpt\xB3 .x", "_lpt\xB3 .x", "lpt\xB3 .x"},
        // ... and their UTF-8 forms.
        {"COM\xC2\xB9.txt", "COM\xC2\xB9.txt", "_COM\xC2\xB9.txt"},
        {"\xD1\x80/LPT\xC2\xB3", "\xD1\x80\\LPT\xC2\xB3", "\xD1\x80\\_LPT\xC2\xB3"},
        {"CONIN$", "_CONIN$", nullptr},
        {"prn. .txt", "_prn. .txt", nullptr},
        {"LPT9", "_LPT9", nullptr},
        {"x/lpt0.tar.gz", "x\\_lpt0.tar.gz", nullptr},
        {"CON.", "_CON", nullptr},
        {"aux \\nul . ", "_aux\\_nul", nullptr},
        {"COM\xB9 .txt", "_COM\xB9 .txt", "COM\xB9 .txt"},
        // A stream name after a device is no stream here, and no device.
        {"AUX:stream", "AUX_stream", nullptr},
        {"NUL:", "NUL_", nullptr},
        // Not devices.
        {"CONSOLE.txt", "CONSOLE.txt", nullptr},
        {"COM\xB9\xB2", "COM\xB9\xB2", nullptr},
        {"COM\xBC", "COM\xBC", nullptr},
        {"COM10", "COM10", nullptr},
        {"con x.txt", "con x.txt", nullptr},
        {"NULL", "NULL", nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ansi, Sanitized(c.stored, NameText::Ansi)) << c.stored;
        EXPECT_EQ(c.utf8 ? c.utf8 : c.ansi, Sanitized(c.stored, NameText::Utf8)) << c.stored;
    }
}

struct Fit {
    const char *path;
    size_t capacity, fixed;
    const char *fitted;  // nullptr: nothing of the name is left
};

void ExpectFits(const Fit *cases, size_t count, NameText text) {
    for (size_t i = 0; i < count; ++i) {
        const Fit &c = cases[i];
        char buffer[2048];
        snprintf(buffer, sizeof buffer, "%s", c.path);
        bool fitted = qmr::FitItemPath(buffer, c.capacity, c.fixed, text);
        EXPECT_EQ(c.fitted != nullptr, fitted) << c.path << " in " << c.capacity;
        if (c.fitted) {
            EXPECT_STREQ(c.fitted, buffer) << c.path << " in " << c.capacity;
            EXPECT_LT(strlen(buffer), c.capacity) << c.path;
        }
    }
}

// A cut to the size of a record or a path can leave a device name, or a name
// that ends in blanks or dots, as its final component.
TEST_F(ItemNamesTest, FinalComponentAfterACut) {
    const Fit cases[] = {
        {"D:\\out\\x.txt", 2048, 7, "D:\\out\\x.txt"},
        {"D:\\out\\CONSOLE.txt", 11, 7, "D:\\out\\_CO"},
        {"D:\\out\\NUL .txt", 12, 7, "D:\\out\\_NUL"},
        {"D:\\out\\COM1 .log", 13, 7, "D:\\out\\_COM1"},
        {"D:\\out\\a b. c", 12, 7, "D:\\out\\a b"},
        // A folder keeps its backslash; its own name is the final component.
        {"D:\\out\\CONSOLE\\", 12, 7, "D:\\out\\_CO\\"},
        {"D:\\out\\d\\AUX\\", 2048, 7, "D:\\out\\d\\_AUX\\"},
        // Nothing of the file's own name, or of the item's name, is left.
        {"D:\\out\\dir\\file", 12, 7, nullptr},
        {"D:\\out\\. . .", 2048, 7, nullptr},
        {"D:\\out\\x", 6, 7, nullptr},
        // The destination is the host's, device or not.
        {"D:\\NUL\\x", 2048, 7, "D:\\NUL\\x"},
        // A name without a destination (flattened).
        {"CONSOLE", 4, 0, "_CO"},
    };
    ExpectFits(cases, sizeof cases / sizeof cases[0], NameText::Ansi);

    const Fit utf8[] = {
        // A cut never splits a UTF-8 sequence.
        {"D:\\o\\\xD1\x80\xD1\x83", 9, 5, "D:\\o\\\xD1\x80"},
        {"D:\\o\\COM\xC2\xB9x", 10, 5, "D:\\o\\COM"},
        {"D:\\o\\COM\xC2\xB9x", 11, 5, "D:\\o\\_COM"},
        {"D:\\o\\COM\xC2\xB9.txt", 12, 5, "D:\\o\\_COM\xC2\xB9"},
    };
    ExpectFits(utf8, sizeof utf8 / sizeof utf8[0], NameText::Utf8);
}

// In code page 932 the character 0x95 0x5C has a backslash as its trail byte.
// The Windows build runs this in a Japanese-locale process of its own.
TEST(DoubleByteItemNamesTest, CutsKeepWholeCharacters) {
    struct CodePage932 {
        bool on = qmr::OsSetCodePageForTesting(932);
        ~CodePage932() { qmr::OsSetCodePageForTesting(1252); }
    } codePage;
    if (!codePage.on) {
        if (getenv("QMR_REQUIRE_CODE_PAGE")) FAIL() << "process was meant to run in code page 932";
        GTEST_SKIP() << "process does not run in code page 932";
    }
    const Fit cases[] = {
        // The cut falls between lead and trail byte: the character goes whole.
        {"D:\\o\\a\x95\x5C", 8, 5, "D:\\o\\a"},
        // A name ending in 0x95 0x5C is a file, not a folder.
        {"D:\\o\\\x95\x5C", 2048, 5, "D:\\o\\\x95\x5C"},
        {"D:\\o\\\x95\x5C\\CONSOLE", 12, 5, "D:\\o\\\x95\x5C\\_CO"},
    };
    ExpectFits(cases, sizeof cases / sizeof cases[0], NameText::Ansi);
    EXPECT_EQ("\x95\x5C\\_NUL .txt", Sanitized("\x95\x5C/NUL .txt", NameText::Ansi));
}

}  // namespace
