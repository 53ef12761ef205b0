/*
 * Checks which drives are listed as gamepads: removable ones whose label has five characters with
 * an underscore as the third. Most cases feed the listing from a table of made-up drives through
 * replaceable queries; the last asks the real system, where only facts true of any Windows set-up,
 * such as a fixed C:, are checked.
 */
#include "windows/WinGamepadDrives.h"

#include <gtest/gtest.h>

#include <map>

using tarnwick::GamepadDrive;
using tarnwick::WinDriveQueries;

namespace {

struct FakeDrive {
    bool bRemovable;
    std::optional<std::wstring> label; // nullopt: cannot be read
};

WinDriveQueries Fake(const std::vector<std::pair<std::wstring, FakeDrive>>& drives) {
    WinDriveQueries q;
    // The table is captured by value, so the queries stay valid after the caller's temporary list
    // is gone.
    q.roots = [drives] {
        std::vector<std::wstring> roots;
        for (const auto& d : drives) {
            roots.push_back(d.first);
        }
        return roots;
    };
    auto find = [drives](const std::wstring& root) {
        for (const auto& d : drives) {
            if (d.first == root) {
                return d.second;
            }
        }
        // Fails the test but still answers, as a fixed drive without a label, so the listing can
        // run to its end.
        ADD_FAILURE() << "asked about a root that was not listed";
        return FakeDrive{false, std::nullopt};
    };
    q.isRemovable = [find](const std::wstring& root) { return find(root).bRemovable; };
    q.label = [find](const std::wstring& root) { return find(root).label; };
    return q;
}

TEST(WinGamepadDrives, RemovableDrivesWithAGamepadLabelInDriveOrder) {
    const auto drives = tarnwick::ListGamepadDrives(Fake({
        {L"A:\\", {true, std::nullopt}}, // empty floppy drive: label unreadable
        {L"C:\\", {false, L"V1_05"}},    // fixed disk: never, whatever its label
        {L"E:\\", {true, L"V1_05"}},
        {L"F:\\", {true, L"V1_5"}},          // four characters
        {L"G:\\", {true, L"VX-05"}},         // no underscore
        {L"H:\\", {true, L"V\u00e9_01"}},    // five characters, one not ASCII
        {L"I:\\", {true, L"V\U0001F3AE_1"}}, // five UTF-16 units, the third is no '_'
        {L"J:\\", {true, L"V1_07"}},
    }));
    // Of the eight drives, E:, H: and J: pass, and they keep the order of the roots.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].strRoot, "E:\\");
    EXPECT_EQ(drives[0].strLabel, "V1_05");
    EXPECT_EQ(drives[1].strRoot, "H:\\");
    // Five characters but six bytes in UTF-8, so the length has to be judged on the wide label;
    // counting bytes would drop H:.
    EXPECT_EQ(drives[1].strLabel, "V\xc3\xa9_01");
    EXPECT_EQ(drives[2].strRoot, "J:\\");
    EXPECT_EQ(tarnwick::GamepadVersionText(drives[2].strLabel), "V1.07");
}

TEST(WinGamepadDrives, NoDrives) {
    EXPECT_TRUE(tarnwick::ListGamepadDrives(Fake({})).empty());
}

TEST(WinGamepadDrives, TheSystemsDrivesAreListed) {
    const WinDriveQueries q = tarnwick::SystemDriveQueries();
    const std::vector<std::wstring> roots = q.roots();
    ASSERT_FALSE(roots.empty());
    bool bSawC = false;
    for (const std::wstring& root : roots) {
        EXPECT_EQ(root.size(), 3u);
        EXPECT_EQ(root.substr(1), L":\\");
        if (root == L"C:\\") {
            bSawC = true;
            EXPECT_FALSE(q.isRemovable(root)) << "the system drive counted as removable";
            EXPECT_TRUE(q.label(root).has_value());
        }
    }
    EXPECT_TRUE(bSawC);
    // A fixed system drive is no gamepad, whatever the machine has plugged in.
    for (const GamepadDrive& d : tarnwick::ListGamepadDrives(q)) {
        EXPECT_NE(d.strRoot, "C:\\");
    }
}

} // namespace
