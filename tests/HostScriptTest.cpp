// The IDE in script mode, end to end: loading and unloading libraries, the Help menu, the
// splash screen, and reports of libraries that fail.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using Record = std::vector<std::string>;

class HostScript : public ::testing::Test {
  protected:
    void SetUp() override { RemoveSettingsFolders(); }
    void TearDown() override { RemoveSettingsFolders(); }
};

TEST_F(HostScript, LoadsTheAddInListsTheHelpMenuAndUnloadsAtTheEnd) {
    HostRun run = RunHost("# the Help menu as the IDE has it\n\nmenu\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_GE(run.records.size(), 3u) << run.output;
    EXPECT_EQ(run.records.front()[0], "addin");
    EXPECT_EQ(run.records.front()[1], "loaded");
    EXPECT_TRUE(run.Has({"menu", "-", "0x0000", "-1"})) << run.output;
    EXPECT_TRUE(run.Has({"menu", "&Contents", "0x0070", "-1"})) << run.output;
    EXPECT_EQ(run.records.back()[1], "unloaded");
}

TEST_F(HostScript, UnloadCommandCallsTerminationOnce) {
    HostRun run = RunHost("unload\nmenu\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    int unloaded = 0;
    for (auto& r : run.records)
        unloaded += r.size() > 1 && r[1] == "unloaded";
    EXPECT_EQ(unloaded, 1) << run.output;
}

TEST_F(HostScript, FailingOrMissingLibrariesAreReportedAndTheIdeGoesOn) {
    struct Case {
        std::string addin, mode;
        Record expected;
    } cases[] = {
        {"test-addin.dll", "fail", {"addin", "failed", "test-addin.dll", "test add-in gave up"}},
        {"test-addin.dll", "refuse", {"addin", "refused", "test-addin.dll"}},
    };
    for (const Case& c : cases) {
        HostRun run = RunHost("menu\n", {"--addin", c.addin}, {"TEST_ADDIN_MODE=" + c.mode});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ASSERT_FALSE(run.records.empty());
        EXPECT_EQ(run.records.front(), c.expected) << run.output;
        EXPECT_TRUE(run.Has({"menu", "&About...", "0x0000", "-1"})) << run.output;
    }
    HostRun missing = RunHost("menu\n", {"--addin", "no-such-addin.dll"});
    EXPECT_EQ(missing.exitCode, 0);
    ASSERT_FALSE(missing.records.empty());
    EXPECT_EQ(missing.records.front()[1], "failed") << missing.output;
}

TEST_F(HostScript, ABadCommandIsAnErrorWithItsLineAndExitCodeOne) {
    HostRun run = RunHost("menu\n\nfrobnicate now\nmenu\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.Has({"error", "3", "unknown command frobnicate"})) << run.output;
    HostRun bad = RunHost("cursor 1 1\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.Has({"error", "1", "no editor is open"})) << bad.output;
}

TEST_F(HostScript, SplashScreenStaysOnTopUntilItsTimeThenCloses) {
    // The second listing comes after several turns of the splash screen's restacking.
    HostRun run = RunHost("windows\nwait 400\nwindows\nwait 2500\nwindows\n", {"--splash", "2000"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<size_t> splash, main;
    for (size_t i = 0; i < run.records.size(); ++i) {
        auto& r = run.records[i];
        if (r[0] != "window") continue;
        if (r[1] == "TForm" && r[2] == "SplashScreen") splash.push_back(i);
        if (r[1] == "TAppBuilder") main.push_back(i);
    }
    EXPECT_EQ(splash.size(), 2u) << run.output; // the first two listings only
    ASSERT_EQ(main.size(), 3u) << run.output;
    if (splash.size() == 2) {
        // Listings are in z-order: the splash screen is above the main window in each.
        EXPECT_LT(splash[0], main[0]) << run.output;
        EXPECT_LT(main[0], splash[1]) << run.output;
        EXPECT_LT(splash[1], main[1]) << run.output;
    }
}

TEST_F(HostScript, ASecondIdeProcessFindsTheMutexAndLoadsAlike) {
    HANDLE mine = ::CreateMutexA(nullptr, TRUE, "Brimlore"); // as a first IDE would hold it
    ASSERT_NE(mine, nullptr);
    HostRun run = RunHost("menu\n");
    ::CloseHandle(mine);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(run.records.front()[1], "loaded") << run.output;
}
