// How long Tarnwick's two recurring jobs take: checking the largest image it accepts (done on
// every keystroke in the path box) and one drive scan (done every second).

#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "core/FirmwareCheck.h"
#include "linux/LinuxGamepadDrives.h"

#include <benchmark/benchmark.h>

using namespace copier_test;

static void BM_CheckLargestImage(benchmark::State& state) {
    TempDir dir;
    const fs::path path = dir.Path() / "fw.dat";
    WriteFile(path, MakeImage({.nLength = static_cast<size_t>(tarnwick::FIRMWARE_MAX_LENGTH)}));
    for (auto _ : state) {
        const auto result = tarnwick::CheckFirmwareFile(path.string());
        if (result.nResult != tarnwick::CHECK_OK) {
            state.SkipWithError("the image did not pass the check");
            break;
        }
        benchmark::DoNotOptimize(result.nCrc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            tarnwick::FIRMWARE_MAX_LENGTH);
}
BENCHMARK(BM_CheckLargestImage);

// A desktop-like tree: a fixed disk with two partitions, a gamepad, a USB stick and virtual mounts.
static void BM_ScanFakeTree(benchmark::State& state) {
    FakeDriveTree tree;
    const fs::path sda = tree.AddDisk("sda", 8, 0, false, FakeDriveTree::Bus::Ata);
    tree.AddPartition(sda, "sda1", 8, 1);
    tree.AddPartition(sda, "sda2", 8, 2);
    tree.SetUdevLabel(8, 2, "home");
    tree.AddMount(8, 1, "root");
    tree.AddMount(8, 2, "home");
    const fs::path sdb = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(sdb, "sdb1", 8, 17);
    tree.SetUdevLabel(8, 17, "V1_05");
    tree.AddMount(8, 17, "V1_05");
    const fs::path sdc = tree.AddDisk("sdc", 8, 32, true);
    tree.AddPartition(sdc, "sdc1", 8, 33);
    tree.SetUdevLabel(8, 33, "STICK");
    tree.AddMount(8, 33, "STICK");
    for (int i = 0; i < 20; ++i) {
        tree.AddRawMountInfo(std::to_string(200 + i) + " 1 0:" + std::to_string(30 + i) +
                             " / /run/virtual" + std::to_string(i) + " rw - tmpfs tmpfs rw\n");
    }
    const tarnwick::DriveScanPaths paths = tree.Paths();
    for (auto _ : state) {
        const auto drives = tarnwick::ListGamepadDrives(paths);
        if (drives.size() != 1) {
            state.SkipWithError("the gamepad was not found");
            break;
        }
        benchmark::DoNotOptimize(drives.data());
    }
}
BENCHMARK(BM_ScanFakeTree);

// The scan of this machine, whatever it has mounted.
static void BM_ScanThisSystem(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::ListGamepadDrives());
    }
}
BENCHMARK(BM_ScanThisSystem);
