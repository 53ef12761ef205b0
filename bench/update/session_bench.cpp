// How fast the update engine answers the receiver.
//
// BM_DataRequestToChunk: the time from a data request's arrival (the read
// that returns it) to the write of its chunk, over a whole 64 KiB update
// against an in-process receiver without latency. Counters: median and 99th
// percentile in microseconds.
//
// BM_UpdateWithUsbLatency: a 64 KiB two-section update against the virtual
// receiver with 1 ms per report. The tool can go no faster than the model:
// every answered report costs the receiver's 1 ms before its answer can be
// read, and every erase packet is followed by the erase pause. Counter
// "ratio": wall time / that bound (1.0 is perfect).
//
// BM_PlanLargestImage, BM_RefuseHugeFile: reading and checking an image.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/ImagePlan.h"
#include "engine/Session.h"
#include "engine/UpdateWindow.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window that agrees to everything and waits for nothing.
class BenchWindow : public CUpdateWindow {
public:
    BenchWindow(std::shared_ptr<HidPlatform> platform, std::wstring image)
        : CUpdateWindow(std::move(platform)), m_image(std::move(image)) {}
    ~BenchWindow() override { StopWorkers(); }
    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons) override {
        if (text == LoadLangString(27))
            failed = true;
        return PromptAnswer::Ok;
    }
    void EnableUpdateButton(bool) override {}
    void ShowDeviceState(bool) override {}
    void SetProgressPos(int) override {}
    void SetVersionLabel(const std::wstring&) override {}
    bool ShowOpenFileDialog(const std::wstring&, const std::wstring&, const std::wstring&,
                            OpenFileFlags, std::wstring* chosen) override {
        *chosen = m_image;
        return true;
    }
    std::atomic<bool> failed{false};

private:
    std::wstring m_image;
};

// Wraps the virtual receiver's handles to time request -> chunk.
class TimedHandle : public HidHandle {
public:
    TimedHandle(std::unique_ptr<HidHandle> inner, std::vector<double>* samples, std::mutex* lock,
                Clock::time_point* arrival)
        : m_inner(std::move(inner)), m_samples(samples), m_lock(lock), m_arrival(arrival) {}
    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        const Clock::time_point now = Clock::now();
        // A data chunk: 81, length, 00 16 L L 00 (SET_FIRMWARE_DATA).
        if (n >= 8 && data[3] == 0x16 && data[6] == 0x00) {
            std::lock_guard<std::mutex> hold(*m_lock);
            if (*m_arrival != Clock::time_point{}) {
                m_samples->push_back(
                    std::chrono::duration<double, std::micro>(now - *m_arrival).count());
                *m_arrival = {};
            }
        }
        return m_inner->Write(data, n);
    }
    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override {
        HidIoStatus status = m_inner->Read(data, n, timeoutMs, got);
        // A data request: id, length, 00 16 L L 14.
        if (status == HidIoStatus::Ok && *got >= 7 && data[3] == 0x16 && data[6] == 0x14) {
            std::lock_guard<std::mutex> hold(*m_lock);
            *m_arrival = Clock::now();
        }
        return status;
    }
    bool ReadDeviceIds(UsbDeviceIds* ids) override { return m_inner->ReadDeviceIds(ids); }
    HidHold HoldExclusive() override { return m_inner->HoldExclusive(); }

private:
    std::unique_ptr<HidHandle> m_inner;
    std::vector<double>* m_samples;
    std::mutex* m_lock;
    Clock::time_point* m_arrival;
};

class TimedPlatform : public HidPlatform {
public:
    explicit TimedPlatform(std::shared_ptr<sim::VirtualHidPlatform> inner)
        : m_inner(std::move(inner)) {}
    std::vector<UsbDeviceIds> ListUsbDevices() override { return m_inner->ListUsbDevices(); }
    std::vector<HidInterface> ListHidInterfaces() override { return m_inner->ListHidInterfaces(); }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override {
        auto inner = m_inner->Open(path, access, error);
        if (!inner)
            return nullptr;
        return std::make_unique<TimedHandle>(std::move(inner), &samples, &lock, &arrival);
    }
    bool RegisterNotification(HidEventSink* sink) override {
        return m_inner->RegisterNotification(sink);
    }

    std::vector<double> samples;
    std::mutex lock;
    Clock::time_point arrival{};

private:
    std::shared_ptr<sim::VirtualHidPlatform> m_inner;
};

std::wstring WriteImage(const sim::ImageBuilder& image, const char* name) {
    const auto path = std::filesystem::temp_directory_path() / name;
    image.WriteTo(path.string());
    return Utf8ToWide(path.string());
}

// One whole update; false when it did not succeed.
bool RunUpdate(BenchWindow& window) {
    window.InitialScan();
    while (!window.WorkersFinished())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!window.OnBtnUpdate())
        return false;
    while (!window.WorkersFinished())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return !window.failed;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The receiver stays in update mode after each run: no restart in the figures.
sim::ReceiverKnobs Staying() {
    sim::ReceiverKnobs knobs;
    knobs.stayInUpdateMode = true;
    return knobs;
}

void BM_DataRequestToChunk(benchmark::State& state) {
    trace::SetSink([](const std::string&) {});
    const std::wstring image =
        WriteImage(sim::ImageBuilder::OneSection(64 * 1024), "bench-64k.dat");
    std::vector<double> all;
    for (auto _ : state) {
        auto platform =
            std::make_shared<TimedPlatform>(std::make_shared<sim::VirtualHidPlatform>(Staying()));
        BenchWindow window(platform, image);
        if (!RunUpdate(window))
            state.SkipWithError("update failed");
        std::lock_guard<std::mutex> hold(platform->lock);
        all.insert(all.end(), platform->samples.begin(), platform->samples.end());
    }
    state.counters["median_us"] = Percentile(all, 0.5);
    state.counters["p99_us"] = Percentile(all, 0.99);
    state.counters["samples"] = static_cast<double>(all.size());
    trace::SetSink({});
}
BENCHMARK(BM_DataRequestToChunk)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UpdateWithUsbLatency(benchmark::State& state) {
    trace::SetSink([](const std::string&) {});
    constexpr uint32_t kEraseWaitMs = 20;
    SetEraseWaitForTesting(kEraseWaitMs);
    const auto built = sim::ImageBuilder::TwoSections(32 * 1024, 32 * 1024);
    const std::wstring image = WriteImage(built, "bench-2x32k.dat");
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = std::chrono::milliseconds(1);
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    knobs.stayInUpdateMode = true;

    double ratioSum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
        BenchWindow window(platform, image);
        window.InitialScan();
        while (!window.WorkersFinished())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto before = platform->ReceiverSnapshot().Counters();
        const Clock::time_point start = Clock::now();
        if (!window.OnBtnUpdate())
            state.SkipWithError("cannot open");
        while (!window.WorkersFinished())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (window.failed)
            state.SkipWithError("update failed");

        const auto after = platform->ReceiverSnapshot().Counters();
        // Every message of the session waits one report latency for its answer
        // (the end frame has none); each erase packet adds the pause.
        const double answered = static_cast<double>(after.messages - before.messages - 1);
        const double erases = static_cast<double>(after.erasePackets - before.erasePackets);
        const double bound = answered * 1.0 + erases * kEraseWaitMs;
        ratioSum += wall / bound;
        ++runs;
        state.SetIterationTime(wall / 1000.0);
    }
    state.counters["ratio"] = runs ? ratioSum / runs : 0.0;
    SetEraseWaitForTesting(1000);
    trace::SetSink({});
}
BENCHMARK(BM_UpdateWithUsbLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Reading and checking the largest image the tool takes (16 MiB, two
// sections): the time, and the memory the plan holds beyond the file's own
// size (counter "held_beyond_file", bytes: a constant).
void BM_PlanLargestImage(benchmark::State& state) {
    const uint32_t first = 8 * 1024 * 1024;
    const auto built = sim::ImageBuilder::TwoSections(
        first, static_cast<uint32_t>(FIRMWARE_FILE_MAX) - first - 56);
    const auto path = std::filesystem::temp_directory_path() / "bench-16m.dat";
    built.WriteTo(path.string());
    double beyond = 0;
    for (auto _ : state) {
        const ImagePlan plan = PlanFirmwareImage(path.string());
        if (!plan.Ok())
            state.SkipWithError("plan refused");
        beyond = static_cast<double>(plan.bytes.capacity() - plan.fileSize +
                                     plan.sections.capacity() * sizeof(ImageSection) + sizeof plan);
        benchmark::DoNotOptimize(plan.totalLength);
    }
    state.counters["held_beyond_file"] = beyond;
    std::filesystem::remove(path);
}
BENCHMARK(BM_PlanLargestImage)->Unit(benchmark::kMillisecond)->Iterations(5);

// A file far above the bound is refused from its size alone.
void BM_RefuseHugeFile(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "bench-3g.dat";
    sim::ImageBuilder::OneSection(64).WriteTo(path.string());
    std::filesystem::resize_file(path, 3ull * 1000 * 1000 * 1000); // sparse
    for (auto _ : state) {
        const ImagePlan plan = PlanFirmwareImage(path.string());
        if (plan.verdict != ImageVerdict::TooLarge)
            state.SkipWithError("not refused");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefuseHugeFile)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    // The default 50 us timer slack would be counted against the tool at
    // every 1 ms answer of the model.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
