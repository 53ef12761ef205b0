// Arbitrary bytes as a firmware image: the plan the tool makes of them must
// agree with a reading of the layout written apart from it (the tests'
// oracle): accepted exactly when the layout holds, with the same sections
// and the bytes of the file.
#include <cstdlib>
#include <vector>

#include "SessionOracle.h"
#include "engine/ImagePlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const ImagePlan plan = PlanFirmwareBytes(file);
    const oracle::Layout layout = oracle::ParseLayout(file);
    if (plan.Ok() != layout.valid)
        std::abort();
    if (!plan.Ok())
        return 0;
    if (plan.sections.size() != layout.sections.size())
        std::abort();
    uint64_t total = 0;
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const ImageSection& s = plan.sections[i];
        const oracle::Section& want = layout.sections[i];
        if (s.address != want.address || s.version != want.version ||
            s.length != want.data.size() || s.boot != (i == 1) ||
            s.pieces != (want.data.size() + 31) / 32 ||
            !std::equal(want.data.begin(), want.data.end(), plan.Data(i)))
            std::abort();
        total += s.length;
    }
    if (plan.totalLength != total || plan.bytes != file)
        std::abort();
    return 0;
}
