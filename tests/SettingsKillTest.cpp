// A first start whose process ends at each moment of its one write of the settings: the next
// start finds the old file or the whole new one, and completes it.
#include "host/IdeServices.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/SettingsFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

extern "C" unsigned char __stdcall INITWIZARD0001(IBorlandIDEServices*, TWizardRegisterProc,
                                                  TWizardTerminateProc*);

using namespace brimlore;
using namespace settings_test;

namespace {

// A moment of a first start's one write at which its process ends.
struct KillMoment {
    const char* name;
    WriteStep step;
    // What the killed start leaves: the file (none, torn: the new text's first half over the
    // old, or the whole new one) and whether its journal stands beside it.
    enum Left { kNone, kTorn, kNew } left;
    bool journal;
};

void PrintTo(const KillMoment& moment, std::ostream* out) {
    *out << moment.name;
}

class FirstStartKilled : public Settings, public ::testing::WithParamInterface<KillMoment> {};

constexpr UINT kKilled = 77;

} // namespace

TEST_P(FirstStartKilled, TheNextStartCompletesTheFileWithItsComments) {
    const KillMoment moment = GetParam();
    const bool german = GermanByTheRunsLocale();
    ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
    EXPECT_EXIT(
        {
            // The add-in's own construction, through its entry point, in this process.
            SetConstructionStepHook([&](WriteStep step) {
                if (moment.step == step) ::TerminateProcess(::GetCurrentProcess(), kKilled);
            });
            auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
            BorlandIDEServices = services.get();
            TWizardTerminateProc terminate = nullptr;
            INITWIZARD0001(services.get(), nullptr, &terminate);
            std::exit(0);
        },
        ::testing::ExitedWithCode(kKilled), "");
    // The file is the old one (none: the write's first check makes it empty), or torn or new
    // beside the journal of its old bytes, or the whole new one.
    const std::string left = ReadWholeFile(IniPath()), whole = FirstStartFile(german);
    switch (moment.left) {
    case KillMoment::kNone:
        EXPECT_EQ(left, "");
        break;
    case KillMoment::kTorn:
        EXPECT_TRUE(!left.empty() && left.size() < whole.size() &&
                    whole.compare(0, left.size(), left) == 0)
            << left;
        break;
    case KillMoment::kNew:
        EXPECT_EQ(left, whole);
        break;
    }
    const std::vector<std::string> beside = NamesBesideTheFile();
    EXPECT_EQ(beside.size() == 1 && beside[0].find(".journal") != std::string::npos, moment.journal)
        << ::testing::PrintToString(beside);

    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    EXPECT_EQ(ReadWholeFile(IniPath()), FirstStartFile(german));
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{}); // the killed one's journal too
}

INSTANTIATE_TEST_SUITE_P(
    AtEachMoment, FirstStartKilled,
    // clang-format off
                         ::testing::Values(
                             KillMoment{"BeforeTheCommit", WriteStep::Begun, KillMoment::kNone, false},
                             KillMoment{"CommentsAdded", WriteStep::Commented, KillMoment::kNone, false},
                             KillMoment{"TextChecked", WriteStep::Checked, KillMoment::kNone, false},
                             KillMoment{"OldBytesJournaled", WriteStep::Journaled, KillMoment::kNone, true},
                             KillMoment{"HalfWritten", WriteStep::HalfWritten, KillMoment::kTorn, true},
                             KillMoment{"NewBytesFlushed", WriteStep::Written, KillMoment::kNew, true},
                             KillMoment{"JournalGone", WriteStep::Done, KillMoment::kNew, false}),
    // clang-format on
    [](const ::testing::TestParamInfo<KillMoment>& info) { return info.param.name; });
