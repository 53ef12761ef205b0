// The window's tests: the window run on the test's thread with a user
// script on another, and pictures checked on the screen.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "WindowDriver.h"
#include "win32/UpdateDlg.h"

// The window shows the picture (or its part sx, sy, w, h) at (x, y), once its
// painting has reached the screen.
inline testing::AssertionResult ShowsPixels(HWND window, int x, int y, const Pixels& picture,
                                            int id, int sx = 0, int sy = 0, int w = -1, int h = -1,
                                            const RECT* skip = nullptr) {
    std::string detail;
    int differences = -1;
    WaitFor(
        [&] {
            differences =
                CountDifferences(Screenshot(window), x, y, picture, &detail, sx, sy, w, h, skip);
            return differences == 0;
        },
        5000);
    if (differences == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "picture " << id << " at (" << x << ", " << y
                                       << "): " << differences << " pixels differ: " << detail;
}

inline testing::AssertionResult ShowsPicture(HWND window, int x, int y, int id, int sx = 0,
                                             int sy = 0, int w = -1, int h = -1,
                                             const RECT* skip = nullptr) {
    return ShowsPixels(window, x, y, ResourcePicture(id), id, sx, sy, w, h, skip);
}

inline testing::AssertionResult ShowsColour(HWND window, int x, int y, int w, int h,
                                            uint32_t colour) {
    int others = -1;
    WaitFor(
        [&] {
            others = CountNotColour(Screenshot(window), x, y, w, h, colour);
            return others == 0;
        },
        5000);
    if (others == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << others << " pixels of (" << x << ", " << y << ") " << w
                                       << " x " << h << " are not the colour";
}

// Runs the window on this thread until it closes; script plays the user once
// the window is up (first scan and version query done). The window is closed
// after the script if it still runs. `ended` turns true when DoModal returns.
// untilIdle false: the script starts as soon as the window shows.
inline void RunWindow(CUpdateDlg& dlg,
                      const std::function<void(CUpdateDlg&, std::atomic<bool>&)>& script,
                      bool untilIdle = true) {
    std::atomic<bool> ended{false};
    std::thread user([&] {
        if (WaitFor([&] {
                HWND w = dlg.GetSafeHwnd();
                return w && IsWindowVisible(w) && (!untilIdle || dlg.WorkersFinished());
            }))
            script(dlg, ended);
        else
            ADD_FAILURE() << "the window did not come up";
        HWND w = dlg.GetSafeHwnd();
        if (!ended && w)
            PostMessageW(w, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ended = true;
    user.join();
}
