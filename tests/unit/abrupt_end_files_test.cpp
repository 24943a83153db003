// The files that an abrupt end of the process removes: as many as room was
// made for, so that no kind of report file is left behind after a crash
// because the others took every place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// More files than the report files' kinds have ever been, kept at once:
// each is removed but the one kept after all; the slots of a pass are free
// again for the next.
TEST(AbruptEndFiles, AsManyAsRoomWasMadeForAreRemoved) {
    const support::ScratchDir dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    constexpr std::size_t count = 9;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        platform::reserve_abrupt_end_files(count);
        std::vector<fs::path> files;
        std::vector<int> slots;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(dir.path() / ("report" + std::to_string(i)));
            std::ofstream(files.back()) << "partial";
            slots.push_back(platform::remove_on_abrupt_end(files.back().string()));
            EXPECT_GE(slots.back(), 0) << files.back();
        }
        EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), count) << "two files share a slot";
        platform::keep_after_abrupt_end(slots[0]);
        platform::remove_abrupt_end_files();
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(fs::exists(files[i]), i == 0) << files[i];
        fs::remove(files[0]);
    }
}

}  // namespace
