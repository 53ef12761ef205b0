// The generated udev rule names the ids the scan looks for, as sysfs shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "hid/Hid.h"

namespace {

// Reduces the rule file to its set of active lines and compares that with one line built per
// product id, so an extra, missing or reworded rule fails alike, while order and repeats do not
// matter.
TEST(UdevRule, GrantsTheSeatAccessToBothReceiverModes) {
    std::ifstream in(VELMOR_UDEV_RULE_FILE);
    ASSERT_TRUE(in) << VELMOR_UDEV_RULE_FILE;
    std::set<std::string> rules;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#')
            rules.insert(line);
    }
    auto rule = [](uint16_t pid) {
        char text[200];
        // udev compares these values as text, so %04x must give sysfs's lower-case, zero-padded
        // form: 0x46D becomes 046d.
        std::snprintf(text, sizeof text,
                      "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"%04x\", "
                      "ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"",
                      BOOT_VID, pid);
        return std::string(text);
    };
    EXPECT_EQ(rules, (std::set<std::string>{rule(BOOT_PID), rule(LATEST_PID)}));
}

} // namespace
