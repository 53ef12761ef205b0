// The dialog's plumbing between threads, without any window toolkit, so that it runs under
// ThreadSanitizer: the inbox that carries work to the window's thread, the work's scans and
// copies on their worker, and the one-at-a-time message boxes.
#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "core/TarnwickDialogWork.h"
#include "core/TarnwickTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace copier_test;

namespace {

constexpr auto kPatience = std::chrono::seconds(60);

// The window's thread in a test: wake marks that work is waiting; Pump waits for that and runs
// it, as the event loop would.
class TestWindowThread {
public:
    std::function<void()> Wake() {
        return [this] {
            {
                const std::lock_guard lock(m_mutex);
                ++m_nWakes;
            }
            m_woken.notify_all();
        };
    }
    // Runs what was posted each time a wake came, until done() holds.
    bool PumpUntil(tarnwick::CTarnwickDialogWork& work, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_woken.wait_until(lock, deadline, [this] { return m_nWakes > 0; })) {
                return false;
            }
            m_nWakes = 0;
            lock.unlock();
            work.RunPosted();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    int m_nWakes = 0;
};

} // namespace

// A task may open a message box whose loop runs the inbox again: what was posted meanwhile runs
// there, once, in order, and the outer run finds nothing left.
TEST(TaskInbox, ReentrantRunKeepsOrderAndRunsEachTaskOnce) {
    std::atomic<int> nWakes{0};
    tarnwick::CTaskInbox inbox([&nWakes] { ++nWakes; });
    std::vector<std::string> ran;
    inbox.Post([&] {
        ran.push_back("a");
        inbox.Post([&] { ran.push_back("c"); });
        inbox.RunAll(); // a message box's loop
        ran.push_back("a done");
    });
    inbox.Post([&] { ran.push_back("b"); });
    inbox.RunAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "a done"}));
    EXPECT_EQ(nWakes, 3);
    inbox.RunAll();
    EXPECT_EQ(ran.size(), 4u);
}

// Posts from several threads while the window's thread runs them: each task runs exactly once,
// on the window's thread, and each thread's tasks in the order it posted them.
TEST(TaskInbox, PostsFromManyThreadsRunOnTheWindowThread) {
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    std::atomic<int> nWakes{0};
    tarnwick::CTaskInbox inbox([&nWakes] { ++nWakes; });
    const std::thread::id window = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);
    bool bAllOnWindow = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                inbox.Post([&, t, i] {
                    bAllOnWindow = bAllOnWindow && std::this_thread::get_id() == window;
                    seen[static_cast<size_t>(t)].push_back(i);
                });
            }
        });
    }
    size_t nSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (nSeen < kThreads * kTasks && std::chrono::steady_clock::now() < deadline) {
        inbox.RunAll();
        nSeen = 0;
        for (const auto& one : seen) {
            nSeen += one.size();
        }
        std::this_thread::yield();
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    inbox.RunAll();
    EXPECT_TRUE(bAllOnWindow);
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), static_cast<size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) {
            EXPECT_EQ(one[static_cast<size_t>(i)], i);
        }
    }
    EXPECT_EQ(nWakes, kThreads * kTasks);
}

// While a scan waits for a slow drive, the timer's further scans are not queued behind it: one
// scan runs, its drives reach the state on the window's thread, and the next tick scans again.
TEST(DialogWork, ScansWhileOneWaitsAreDropped) {
    FakeDriveTree tree;
    const std::string strRoot = AddUsbGamepad(tree, 16, "V1_05", "pad");
    tarnwick::DriveScanPaths paths = tree.Paths();
    const tarnwick::UdevPropertyLookup udev = paths.udevProperties;
    std::mutex mutex;
    std::condition_variable changed;
    int nLookups = 0;
    bool bReleased = false;
    paths.udevProperties = [&](unsigned nMajor, unsigned nMinor) {
        std::unique_lock lock(mutex);
        ++nLookups;
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return bReleased; });
        return udev(nMajor, nMinor);
    };

    TestWindowThread window;
    tarnwick::CTarnwickDialogState state;
    int nDraws = 0;
    tarnwick::CTarnwickDialogWork work(
        state, tarnwick::SystemDriveAccess(paths), [] { return int64_t{0}; }, {},
        {window.Wake(), [&nDraws](const std::optional<std::string>&) { ++nDraws; }});
    work.Scan();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return nLookups == 1; }));
    }
    work.Scan();
    work.Scan();
    {
        const std::lock_guard lock(mutex);
        bReleased = true;
    }
    changed.notify_all();
    // A copy queued now ends only after everything queued before it on the worker: what
    // scanned by then is known. (It looks at the drives once itself; its file is missing.)
    bool bCopyEnded = false;
    work.Copy((tree.Root() / "missing.dat").string(), [&](int) { bCopyEnded = true; });
    ASSERT_TRUE(window.PumpUntil(work, [&] { return bCopyEnded; }));
    EXPECT_EQ(state.Fields().strDriveRoot, strRoot);
    EXPECT_EQ(state.Fields().strGamepadVersion, "V1.05");
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(nLookups, 2); // one scan, one copy
    }
    const int nDrawsBefore = nDraws;
    work.Scan();
    ASSERT_TRUE(window.PumpUntil(work, [&] { return nDraws > nDrawsBefore; }));
    work.Stop();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(nLookups, 3);
}

// Update pressed again while a copy runs starts nothing; the end reaches the state, then
// finished, on the window's thread.
TEST(DialogWork, CopyRunsOnceAndEndsOnTheWindowThread) {
    FakeDriveTree tree;
    const std::string strRoot = AddUsbGamepad(tree, 16, "V1_05", "pad");
    const std::vector<uint8_t> image = MakeImage({.nLength = 30000});
    const std::string strSource = (tree.Root() / "fw.dat").string();
    WriteFile(strSource, image);
    std::atomic<int> nWrites{0};
    const tarnwick::DriveWriter writer = [&](const std::vector<uint8_t>& bytes, const std::string&,
                                             const tarnwick::GamepadDrive& drive,
                                             const tarnwick::SecondsClock& clock) {
        ++nWrites;
        WriteFile(fs::path(drive.strRoot) / "fw.dat", bytes);
        tarnwick::CopyOutcome outcome;
        outcome.nStartSeconds = clock();
        outcome.nEndSeconds = outcome.nStartSeconds + 3;
        return outcome;
    };
    TestWindowThread window;
    tarnwick::CTarnwickDialogState state;
    tarnwick::CTarnwickDialogWork work(state, tarnwick::SystemDriveAccess(tree.Paths()),
                                       [] { return int64_t{0}; }, writer,
                                       {window.Wake(), [](const std::optional<std::string>&) {}});
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<int> results;
    bool bCopyingAtEnd = true;
    bool bEndOnWindow = false;
    auto finished = [&](int nResult) {
        results.push_back(nResult);
        bCopyingAtEnd = state.IsCopying();
        bEndOnWindow = std::this_thread::get_id() == windowThread;
    };
    work.Copy(strSource, finished);
    EXPECT_TRUE(state.IsCopying());
    work.Copy(strSource, finished);
    ASSERT_TRUE(window.PumpUntil(work, [&] { return !results.empty(); }));
    work.Stop();
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_FALSE(bCopyingAtEnd);
    EXPECT_TRUE(bEndOnWindow);
    EXPECT_EQ(nWrites, 1);
    EXPECT_EQ(state.Fields().strResult, tarnwick::kResultSuccess);
    EXPECT_EQ(ReadFile(fs::path(strRoot) / "fw.dat"), image);
}

// A close refused while a copy runs shows its notice, whenever it comes; once the copy has ended
// the result line says what the copy did, never the notice, and the window may close.
TEST(DialogState, ARefusedCloseNeverHidesTheCopyResult) {
    enum class Moment { BeforeTheDrive, DuringTheDrive, AfterTheLastResult, Never };
    for (Moment moment : {Moment::BeforeTheDrive, Moment::DuringTheDrive,
                          Moment::AfterTheLastResult, Moment::Never}) {
        SCOPED_TRACE(static_cast<int>(moment));
        tarnwick::CTarnwickDialogState state;
        auto askToClose = [&](Moment now) {
            if (moment != now)
                return;
            EXPECT_FALSE(state.MayClose());
            EXPECT_EQ(state.Fields().strResult, tarnwick::kNoticePleaseWait);
        };
        ASSERT_TRUE(state.OnCopyStarted());
        askToClose(Moment::BeforeTheDrive);
        state.OnDriveCopyStarting();
        askToClose(Moment::DuringTheDrive);
        tarnwick::DriveCopyResult result;
        result.strResult = result.strShown = tarnwick::kResultSuccess;
        state.OnDriveCopyResult(result);
        askToClose(Moment::AfterTheLastResult);
        state.OnCopyFinished();
        EXPECT_EQ(state.Fields().strResult, tarnwick::kResultSuccess);
        EXPECT_TRUE(state.MayClose());
    }
}

// A message that comes while a box is open (its loop runs posted work, which may tell more)
// waits for that box to close; all are shown, one at a time, in order.
TEST(MessageTeller, OneBoxAtATimeInOrder) {
    std::vector<std::string> shown;
    int nOpen = 0;
    int nMostOpen = 0;
    tarnwick::CMessageTeller* pTeller = nullptr;
    tarnwick::CMessageTeller teller([&](const std::string& strText) {
        nMostOpen = std::max(nMostOpen, ++nOpen);
        shown.push_back(strText);
        if (strText == "first") { // the box's loop delivers two more
            pTeller->Tell("second");
            pTeller->Tell("third");
        }
        --nOpen;
    });
    pTeller = &teller;
    teller.Tell("first");
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(nMostOpen, 1);
    teller.Tell("fourth");
    EXPECT_EQ(shown.back(), "fourth");
}
