// The flash check names exactly what differs from the image.
#include <gtest/gtest.h>

#include <functional>

#include "HandTool.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"

using namespace hand;
using Kind = sim::FlashDiffKind;

namespace {

constexpr uint32_t kAt = sim::ImageBuilder::kAtAddress;

// An image together with the flash one full update of it produced. The two only make sense as a
// pair, since the tests compare one against the other.
struct Good {
    Bytes image;
    sim::FlashModel flash;
};

// A first section of 256 bytes and an AT section of 100 (four writes, the
// last with 4 bytes and 28 bytes of 0xFF).
const Good& GoodFlash() {
    // Built once, on the first call, and shared by the tests here, so callers must copy the flash
    // before changing it. The lambda returns a value, which rules out ASSERT_EQ; a failed run is
    // therefore recorded against whichever test calls first, and the setup carries on.
    static const Good good = [] {
        Good g;
        g.image = sim::ImageBuilder::TwoSections(256, 100).Build();
        sim::VirtualReceiver rx;
        HandTool tool{rx, g.image};
        EXPECT_EQ(tool.Run(), Outcome::Success);
        g.flash = rx.Flash();
        return g;
    }();
    return good;
}

// One edit to a good flash and what the check must then report. The order of kinds matters,
// because the vectors are compared element by element.
struct Case {
    const char* name;
    std::function<void(sim::FlashModel&)> change;
    std::vector<Kind> kinds;
    uint32_t address; // of the first difference
    // Bytes covered by that first difference; ignored, like address, when no difference is
    // expected.
    uint32_t count;
};

} // namespace

TEST(FlashCheck, NamesEachDifference) {
    // The AT writes start at kAt + 0, 32, 64 and 96. Erasing only 0x40 bytes covers the first two,
    // so the other two each count as outside. Moving the second write by 0x8000 puts it at kAt +
    // 0x8020, past the 0x8000 bytes erased.
    const Case cases[] = {
        {"same", [](sim::FlashModel&) {}, {}, 0, 0},
        {"header byte", [](sim::FlashModel& f) { f.header[5] ^= 1; }, {Kind::HeaderDiffers}, 5, 1},
        {"no header",
         [](sim::FlashModel& f) { f.headerReceived = false; },
         {Kind::HeaderMissing},
         0,
         28},
        {"first section short",
         [](sim::FlashModel& f) { f.firmwareData.resize(200); },
         {Kind::MissingBytes},
         200,
         56},
        {"first section long",
         [](sim::FlashModel& f) {
             f.firmwareData.insert(f.firmwareData.end(), {1, 2});
         },
         {Kind::ExtraBytes},
         256,
         2},
        {"first section bytes",
         [](sim::FlashModel& f) {
             // Two separate bytes give one difference: the address is the first, 10, and the count
             // is the 2 wrong bytes, not the span between them.
             f.firmwareData[10] ^= 1;
             f.firmwareData[20] ^= 1;
         },
         {Kind::WrongBytes},
         10,
         2},
        {"erase too short",
         [](sim::FlashModel& f) { f.erased[0].length = 0x40; },
         {Kind::NotErased, Kind::WrittenOutsideErased, Kind::WrittenOutsideErased},
         kAt,
         100},
        {"write moved away",
         [](sim::FlashModel& f) { f.bootWrites[1].address += 0x8000; },
         {Kind::WrittenOutsideErased, Kind::WrongAddress, Kind::MissingBytes},
         kAt + 0x8020,
         32},
        {"write twice",
         [](sim::FlashModel& f) { f.bootWrites.push_back(f.bootWrites[0]); },
         {Kind::WrittenTwice},
         kAt,
         32},
        {"padding not blank",
         [](sim::FlashModel& f) { f.bootWrites.back().data[31] = 0; },
         {Kind::TailNotBlank},
         kAt + 127,
         1},
        {"last write missing",
         [](sim::FlashModel& f) { f.bootWrites.pop_back(); },
         {Kind::MissingBytes},
         kAt + 96,
         4},
        {"boot byte",
         [](sim::FlashModel& f) { f.bootWrites[0].data[0] ^= 1; },
         {Kind::WrongBytes},
         kAt,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one edit from leaking into the next.
        sim::FlashModel flash = GoodFlash().flash;
        c.change(flash);
        const auto diffs = sim::CompareFlashWithImage(flash, GoodFlash().image);
        std::vector<Kind> kinds;
        for (const sim::FlashDifference& d : diffs)
            kinds.push_back(d.kind);
        EXPECT_EQ(kinds, c.kinds) << sim::ToString(diffs);
        // Guards diffs[0]; a wrongly empty result has already failed the kinds comparison.
        if (!diffs.empty()) {
            EXPECT_EQ(diffs[0].address, c.address) << sim::ToString(diffs);
            EXPECT_EQ(diffs[0].count, c.count) << sim::ToString(diffs);
        }
    }
}

TEST(FlashCheck, BootWritesWithoutAnAtSection) {
    const Good& good = GoodFlash();
    // Cuts the image at 284 bytes, before the AT header, while the flash still holds the AT
    // writes.
    const Bytes firstOnly(good.image.begin(), good.image.begin() + 28 + 256);
    const auto diffs = sim::CompareFlashWithImage(good.flash, firstOnly);
    ASSERT_EQ(diffs.size(), 1u) << sim::ToString(diffs);
    EXPECT_EQ(diffs[0].kind, Kind::UnexpectedBootWrites);
    // Counts writes, not bytes: 100 bytes in pieces of 32 take four.
    EXPECT_EQ(diffs[0].count, 4u);
}

TEST(FlashCheck, ImageFileIsReadOrReportedUnreadable) {
    const Good& good = GoodFlash();
    const std::string path = ::testing::TempDir() + "flash_check_image.dat";
    ASSERT_TRUE(sim::WriteFileBytes(path, good.image));
    EXPECT_TRUE(sim::CompareFlashWithImageFile(good.flash, path).empty());
    const auto missing = sim::CompareFlashWithImageFile(good.flash, path + ".missing");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].kind, Kind::ImageUnreadable);
}
