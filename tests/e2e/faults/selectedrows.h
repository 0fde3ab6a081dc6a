// The rows of a table that this run runs (gtest's filter applied), by the
// index each row's name ends with: a table starts all of its rows at once,
// before its first test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<size_t> SelectedRows(const std::string &suiteName)
{
    std::vector<size_t> selected;
    const auto *unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto *suite = unit->GetTestSuite(s);
        if (suite->name() != suiteName)
            continue;
        for (int i = 0; i < suite->total_test_count(); ++i)
            if (suite->GetTestInfo(i)->should_run()) {
                const std::string name = suite->GetTestInfo(i)->name();
                selected.push_back(static_cast<size_t>(std::stoul(name.substr(name.rfind('_') + 1))));
            }
    }
    return selected;
}
