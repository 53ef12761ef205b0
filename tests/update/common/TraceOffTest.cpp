// With tracing compiled out, a trace is nothing: no output, no evaluation.
#undef UPDATE_TRACE
#define UPDATE_TRACE 0
#include "common/Trace.h"

#include <gtest/gtest.h>

namespace {
[[maybe_unused]] int Touch(int* counter) {
    return ++*counter;
}
} // namespace

TEST(TraceOff, ArgumentsAreNotEvaluatedAndNothingIsWritten) {
    trace::Capture capture;
    int counter = 0;
    TRACE("value %d\n", Touch(&counter));
    TRACE(L"value %d\n", Touch(&counter));
    TRACE_BYTES(&counter, Touch(&counter));
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(capture.Text(), "");
}
