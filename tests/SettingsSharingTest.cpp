// The settings file shared with every other program on the machine: a file another program
// holds, two IDEs starting at once, a reader in a loop, a large file, a full disk, and the copies
// that writers ended before their rename left beside it.
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/ProfileText.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/SettingsFixture.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <thread>

using namespace brimlore;
using namespace settings_test;

TEST_F(Settings, AFileAnotherProgramHoldsFailsTheStartOnlyWhenItCannotBeWritten) {
    // Held without delete sharing (an editor or viewer) the file cannot be renamed over, but it
    // can be written as the profile functions write it; held without write sharing it cannot be
    // written at all.
    const std::string original = std::string(kQuiet) + "[Google]\r\nCaption=Suche\r\nKey=120\r\n";
    struct Case {
        const char* name;
        DWORD share;
        bool loads;
    } cases[] = {
        {"held without sharing writes", FILE_SHARE_READ, false},
        {"held without sharing deletes", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"held with every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(original);
        HANDLE held = ::CreateFileA(IniPath().c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HostRun run = RunHost("menu\n");
        ::CloseHandle(held);
        EXPECT_EQ(run.exitCode, 0); // the IDE goes on
        ASSERT_FALSE(run.records.empty()) << run.output;
        EXPECT_EQ(run.records[0][1], c.loads ? "loaded" : "failed") << run.output;
        if (c.loads) {
            EXPECT_TRUE(KeepsLinesInOrder(original, ReadWholeFile(IniPath()), 1));
            EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
            EXPECT_EQ(Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        } else {
            ASSERT_GE(run.records[0].size(), 4u);
            EXPECT_NE(run.records[0][3].find("Unable to write to"), std::string::npos)
                << run.output;
            EXPECT_EQ(ReadWholeFile(IniPath()), original);
        }
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

TEST_F(Settings, TwoIdesStartingAtOnceLoseNothing) {
    const std::string original = std::string(kQuiet) + ";my notes\r\n[Google]\r\nCaption=Suche\r\n"
                                                       "Key=120\r\n[Mine]\r\nX=1\r\n";
    constexpr int kRounds = 20;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RemoveSettingsFolders();
        WriteIni(original);
        HostRun runs[2];
        std::thread other([&runs] { runs[1] = RunHost("menu\n"); });
        runs[0] = RunHost("menu\n");
        other.join();
        for (const HostRun& run : runs)
            EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        struct Kept {
            const char *section, *key, *value;
        } kept[] = {
            {"Google", "Caption", "Suche"},
            {"Google", "Key", "120"},
            {"Mine", "X", "1"},
            {"Help", "Caption", "&Brimlore"},
            {"Help", "Shift", "2"},
            {"MSDN", "URL1", "http://msdn.microsoft.com"},
            {"Delphi-Forum", "Active", "0"},
            {"QuoteOfTheDay", "Active", "0"},
        };
        bool whole = ReadWholeFile(IniPath()).find(";my notes\r\n") != std::string::npos;
        for (const Kept& k : kept)
            whole &= Value(k.section, k.key) == k.value;
        EXPECT_TRUE(whole) << ReadWholeFile(IniPath());
        lost += whole ? 0 : 1;
    }
    std::printf("two starts at once: %d of %d rounds lost something\n", lost, kRounds);
}

TEST_F(Settings, AReaderInALoopFailsNoCommit) {
    // Another IDE's lookups read the file through the profile functions outside the lock, which
    // hold it without delete sharing for a moment at every read.
    WriteIni(kQuiet);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        char value[64];
        const std::string path = IniPath();
        while (!stop) {
            ::GetPrivateProfileStringA("Help", "Caption", "", value, sizeof value, path.c_str());
            ++reads;
        }
    });
    constexpr int kWrites = 200;
    int failed = 0;
    for (int i = 0; i < kWrites; ++i) {
        try {
            SettingsFile(IniPath()).WriteString("Help", "Count", std::to_string(i));
        } catch (const AddinError&) {
            ++failed;
        }
    }
    constexpr int kStarts = 6;
    int startsFailed = 0;
    for (int i = 0; i < kStarts; ++i) {
        ::WritePrivateProfileStringA("Help", "Caption", nullptr, IniPath().c_str()); // due again
        HostRun run = RunHost("menu\n");
        startsFailed += run.output.find("addin\tloaded") == std::string::npos;
        EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    }
    stop = true;
    reader.join();
    std::printf("under a reader loop (%d reads): %d of %d commits failed, %d of %d starts\n",
                reads.load(), failed, kWrites, startsFailed, kStarts);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Value("Help", "Count"), std::to_string(kWrites - 1));
    EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
}

TEST_F(Settings, AStartThatWritesOnManySectionsCostsLittleMoreThanOneThatDoesNot) {
    ASSERT_NE(RunHost("menu\n").output.find("addin\tloaded"), std::string::npos);
    std::string complete = ReadWholeFile(IniPath());
    std::string many = "\r\n"; // after a blank line
    for (int i = 0; i < 20000; ++i)
        many += "[S" + std::to_string(i) + "]\r\nk=v\r\n";
    const std::string key = "Key=112\r\n";
    ASSERT_NE(complete.find(key), std::string::npos);
    std::string lacking = complete;
    lacking.erase(lacking.find(key), key.size());
    auto timed = [&](const std::string& file) {
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            WriteIni(file + many);
            double start = CounterMs();
            HostRun run = RunHost("menu\n");
            best = std::min(best, CounterMs() - start);
            EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos);
        }
        return best;
    };
    const double reading = timed(complete), writing = timed(lacking);
    EXPECT_EQ(Value("Help", "Key"), "112");
    EXPECT_NE(ReadWholeFile(IniPath()).find("[S19999]\r\nk=v\r\n"), std::string::npos);
    std::printf("20,000 sections: a start that writes %.0f ms, one that does not %.0f ms (%.2fx)\n",
                writing, reading, writing / reading);
    EXPECT_LT(writing, 3 * reading);
}

// Run with the settings folder on a file system of two 4 KB pages (tests/support/on-full-disk.sh):
// a 4,090-byte settings file leaves no room for a copy past its first page, so the disk is full
// at the first byte past the file's size. Skipped on any other disk.
class SettingsFullDisk : public Settings {
  protected:
    static bool OnTheSmallDisk() {
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        ULARGE_INTEGER free{}, total{};
        return ::GetDiskFreeSpaceExA(SettingsFolder().c_str(), &free, &total, nullptr) &&
               total.QuadPart <= 64 * 1024;
    }
};

TEST_F(SettingsFullDisk, AStartThatWouldGrowTheFileCutsNothing) {
    if (!OnTheSmallDisk()) GTEST_SKIP() << "not on the small disk";
    // 4,090 bytes that the start makes grow past the page, the user's last line at the end.
    std::string file = std::string(kQuiet) + "[Help]\r\nCaption=Mine\r\n";
    const std::string last = ";the user's last line\r\n";
    const size_t fill = 4090 - file.size() - last.size() - 3;
    file += ';';
    file.append(fill, 'x');
    file += "\r\n";
    file += last;
    ASSERT_EQ(file.size(), 4090u);
    WriteIni(file);
    HostRun run = RunHost("menu\n");
    ASSERT_FALSE(run.records.empty()) << run.output;
    EXPECT_EQ(run.records[0][1], "failed") << run.output; // no room: a write the system refuses
    EXPECT_EQ(ReadWholeFile(IniPath()), file);
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    // A write that fits goes in.
    SettingsFile(IniPath()).WriteString("Help", "Caption", "Mina");
    EXPECT_EQ(Value("Help", "Caption"), "Mina");
    EXPECT_NE(ReadWholeFile(IniPath()).find(last), std::string::npos);
}

// A write that finds the disk full says so, after every cleanup, and leaves the file whole: the
// write in place cut short midway puts the old bytes back, the copy beside the file goes.
TEST_F(SettingsFullDisk, AWriteThatFindsTheDiskFullSaysSoAndLeavesTheFileWhole) {
    if (!OnTheSmallDisk()) GTEST_SKIP() << "not on the small disk";
    const std::string old = std::string(4090, 'o');
    const std::string grown = std::string(9000, 'n'); // past the room the journal leaves
    struct Case {
        const char* name;
        bool inPlace;
    } cases[] = {{"written in place", true}, {"replaced by a copy", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(old);
        const bool written =
            c.inPlace ? WriteSharedFileInPlace(IniPath(),
                                               [&](const std::string&) {
                                                   return std::optional<std::string>(grown);
                                               }) == InPlaceResult::Written
                      : ReplaceSharedFile(IniPath(), grown);
        const DWORD error = ::GetLastError();
        EXPECT_FALSE(written);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(ReadWholeFile(IniPath()), old);
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

TEST_F(Settings, StaleCopiesNeverBlockAStartAndTheNextStartRemovesLeftOvers) {
    const std::string ini = IniPath();
    // The one name earlier versions wrote their copies to, left as a file or a folder that holds
    // something; beside it what writers killed before their rename left, and what is no
    // writer's copy at all.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        RemoveSettingsFolders();
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        if (folder) {
            ::CreateDirectoryA((ini + ".new").c_str(), nullptr);
            std::ofstream(ini + ".new\\inside") << "kept";
        } else {
            std::ofstream(ini + ".new") << "[Help]\r\nCaption=stale\r\n";
        }
        std::ofstream(ini + ".4000000.56.7.new") << "[Help]\r\nCaption=stale\r\n";
        ::CreateDirectoryA((ini + ".4000100.98.1.new").c_str(), nullptr);
        ::CreateDirectoryA((ini + ".bak").c_str(), nullptr);
        std::ofstream(ini + ".user.new") << "not a copy";
        HostRun run = RunHost("menu\n");
        ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        EXPECT_EQ(ReadWholeFile(ini), FirstStartFile(GermanByTheRunsLocale()));
        std::vector<std::string> left{"Brimlore.ini.bak", "Brimlore.ini.user.new"};
        if (folder) left.insert(left.begin() + 1, "Brimlore.ini.new");
        EXPECT_EQ(NamesBesideTheFile(), left);
        if (folder) {
            EXPECT_EQ(ReadWholeFile(ini + ".new\\inside"), "kept");
        }
    }
}

// The copies of every file the add-in writes, by the names its writers give them: a copy goes
// once its writer is gone or it is older than a minute, never while a running writer may still
// be writing it. A writer that is gone has an id no process can have here (4000000: Wine hands
// out small ids, and reads one such as 1234 as the 1232 of a process that may run).
TEST_F(Settings, TheSweepTakesEveryFilesLeftOversOfWritersGoneAndNoneInUse) {
    const std::string folder = SettingsFolder();
    const std::string me = std::to_string(::GetCurrentProcessId());
    char hex[16];
    wsprintfA(hex, "%lx", ::GetCurrentProcessId());
    const uint64_t hour = 3600ULL * 10000000ULL; // in FILETIME ticks
    struct Case {
        std::string name;
        bool folderCopy, aged, goes;
    } cases[] = {
        {"Brimlore.ini.4000000.56.7.new", false, false, true}, // writer gone
        {"google.ico.4000000.56.7.new", false, false, true},   // writer gone
        {"google.ico.3d0900-38-1.new", false, false, true},    // an earlier name, writer gone
        {"help.ico.4000000.56.8.new", true, false, true},      // an empty folder
        {"msdn.ico." + me + ".9.1.new", false, false, false},  // its writer runs
        {"dp.ico." + std::string(hex) + "-9-2.new", false, false, false},
        {"df.ico." + me + ".9.3.new", false, true, true},    // a writer that runs, but long ago
        {"other.ico.4000000.56.7.new", false, false, false}, // not the add-in's file
        {"google.ico.new.bak", false, false, false},
    };
    RemoveSettingsFolders();
    ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    WriteIni(kQuiet);
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        if (c.folderCopy)
            ::CreateDirectoryA(path.c_str(), nullptr);
        else
            std::ofstream(path) << "copy";
        if (c.aged) SetLastWriteAge(path, hour);
    }
    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    for (const Case& c : cases)
        EXPECT_EQ(PathExists(folder + c.name), !c.goes) << c.name;
}

namespace {

// Another Windows program's save of the whole settings file, as an editor makes it: the file
// opened for writing (others may read), its bytes replaced, a refused open tried again for up
// to two seconds. Answers whether the save went in.
bool SaveAsAnEditor(const std::string& bytes) {
    const ULONGLONG deadline = ::GetTickCount64() + 2000;
    for (;;) {
        UniqueFile file(::CreateFileA(IniPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            DWORD n = 0;
            return ::SetEndOfFile(file.get()) &&
                   ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                               nullptr) &&
                   n == bytes.size() && ::SetEndOfFile(file.get());
        }
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(1);
    }
}

// The editor's file with its own mark: the number of its save.
std::string EditorsFile(int save) {
    return std::string(kQuiet) +
           "[Help]\r\nCaption=Mine\r\n[Editor]\r\nSave=" + std::to_string(save) + "\r\n";
}

// The number of the editor's save the file holds now; -1 for none.
int SaveTheFileHolds() {
    const std::string bytes = ReadWholeFile(IniPath());
    const size_t at = bytes.find("[Editor]\r\nSave=");
    return at == std::string::npos ? -1 : std::atoi(bytes.c_str() + at + 15);
}

int StartsFromEnvironment(const char* name, int fallback) {
    char text[16] = "";
    const DWORD n = ::GetEnvironmentVariableA(name, text, sizeof text);
    return n > 0 && n < sizeof text ? std::atoi(text) : fallback;
}

} // namespace

// Starts that write while another program saves the file every 5 ms: whatever the start writes,
// the last save that went in is the one the file holds afterwards.
TEST_F(Settings, AProgramSavingEvery5MsLosesNoSaveToAStart) {
    const int starts = StartsFromEnvironment("BRIMLORE_SAVER_STARTS", 150);
    WriteIni(EditorsFile(0));
    int undone = 0, refused = 0, wrote = 0, failed = 0;
    for (int start = 0; start < starts; ++start) {
        WriteIni(EditorsFile(0)); // lacks most keys: the start writes
        DebugOutput trace;
        std::atomic<bool> stop{false};
        std::atomic<int> last{0};
        std::thread editor([&] {
            for (int save = 1; !stop; ++save) {
                if (SaveAsAnEditor(EditorsFile(save)))
                    last = save;
                else
                    ++refused;
                ::Sleep(5);
            }
        });
        try {
            RunSettingsPhase();
        } catch (const AddinError&) {
            ++failed; // the file held past the start's patience
        }
        stop = true;
        editor.join();
        const std::vector<std::string> texts = trace.Texts();
        wrote += std::none_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("nothing written") != std::string::npos;
        });
        const int holds = SaveTheFileHolds();
        if (holds != last) ++undone;
    }
    std::printf(
        "a program saving every 5 ms: %d of %d starts undid its last save, %d saves "
        "refused for good, %d starts wrote their keys (no commit traced as nothing written), %d "
        "failed\n",
        undone, starts, refused, wrote, failed);
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(wrote, starts);
    EXPECT_EQ(failed, 0);
}

// A program that saves the moment a new file shows beside the settings file (a copy, a journal):
// its save lands while the start writes, and is never undone.
TEST_F(Settings, ASaveTheMomentANewFileShowsBesideTheFileIsNeverUndone) {
    constexpr int kStarts = 5;
    int undone = 0, seen = 0;
    for (int start = 0; start < kStarts; ++start) {
        WriteIni(EditorsFile(0));
        std::atomic<bool> stop{false};
        std::atomic<int> saved{0};
        std::thread watcher([&] {
            while (!stop && saved == 0)
                if (!NamesBesideTheFile().empty() && SaveAsAnEditor(EditorsFile(1))) saved = 1;
        });
        try {
            RunSettingsPhase();
        } catch (const AddinError&) {
        }
        stop = true;
        watcher.join();
        seen += saved.load();
        if (saved && SaveTheFileHolds() != 1) ++undone;
    }
    std::printf("a save the moment a new file shows: %d of %d saves undone (%d starts showed "
                "one)\n",
                undone, seen, kStarts);
    EXPECT_EQ(undone, 0);
}

namespace {

std::string Scratch(const char* name) {
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "settings-" + std::to_string(::GetCurrentProcessId()) + "-" + name;
}

DWORD LinksOf(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return file && ::GetFileInformationByHandle(file.get(), &info) ? info.nNumberOfLinks : 0;
}

} // namespace

// A start that writes leaves the file the file it was: every name of it, its attributes. (The
// links that Wine's own CreateSymbolicLink makes lead nowhere under Wine;
// tests/settings_links_test.sh makes real ones from outside.)
TEST_F(Settings, AStartThatWritesKeepsTheFileItWasNamesAndAttributes) {
    const std::string original = std::string(kQuiet) + "[Google]\r\nCaption=Suche\r\n";
    const std::string other = Scratch("other-name.ini");
    struct Case {
        const char* name;
        bool hardLink, hidden;
    } cases[] = {
        {"a second name", true, false},
        {"a hidden file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileA(other.c_str());
        RemoveSettingsFolders();
        WriteIni(original);
        if (c.hardLink) {
            ASSERT_TRUE(::CreateHardLinkA(other.c_str(), IniPath().c_str(), nullptr));
        }
        if (c.hidden) ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_HIDDEN);
        RunSettingsPhase();
        EXPECT_EQ(Value("Help", "Key"), "112");
        EXPECT_EQ(Value("Google", "Caption"), "Suche");
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
        if (c.hardLink) {
            EXPECT_EQ(LinksOf(IniPath()), 2u);
            EXPECT_EQ(ReadWholeFile(other), ReadWholeFile(IniPath()));
        }
        if (c.hidden) {
            EXPECT_NE(::GetFileAttributesA(IniPath().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
            ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        RemoveSettingsFolders();
    }
    ::DeleteFileA(other.c_str());
}

// A start that ended while it wrote in place left a journal: the next reading puts the file back
// whole from it before anything else, and a journal whose writer still runs is left alone.
TEST_F(Settings, AJournalOfAWriterThatIsGoneBringsTheFileBackWhole) {
    const std::string old = std::string(kQuiet) + "[Help]\r\nCaption=Mine\r\n";
    const std::string torn = old.substr(0, 20) + "Key=112\r\nSh";
    const std::string me = std::to_string(::GetCurrentProcessId());
    struct Case {
        const char* name;
        std::string journal;
        bool restores;
    } cases[] = {
        {"its writer gone", "Brimlore.ini.4000000.56.7.journal", true},
        {"its writer running", "Brimlore.ini." + me + ".9.1.journal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(torn);
        WriteBytesTo(SettingsFolder() + c.journal, old);
        SettingsPhase phase(IniPath());
        std::string caption;
        phase.Read(
            [&](SettingsFile& settings) { caption = settings.ReadString("Help", "Caption", "~"); });
        EXPECT_EQ(caption, c.restores ? "Mine" : "~");
        EXPECT_EQ(ReadWholeFile(IniPath()), c.restores ? old : torn);
        EXPECT_EQ(PathExists(SettingsFolder() + c.journal), !c.restores);
    }
}

// A UTF-16 file without its byte-order mark: the menu shows the user's entries, and the lookup
// after the start reads the user's address, both from what the user wrote.
TEST_F(Settings, AUtf16FileWithoutItsMarkReadsTheSameInTheMenuAndTheLookup) {
    const std::string text = std::string(kQuiet) +
                             "[Google]\r\nCaption=&Mine\r\nKey=120\r\nURL=http://127.0.0.1/"
                             "q?[Topic]\r\n";
    WriteIni(Utf16(text).substr(2));
    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    bool mine = false;
    for (const auto& record : run.records)
        mine |= record[0] == "menu" && record.size() > 2 && record[1] == "&Mine" &&
                record[2] == "0x0078";
    EXPECT_TRUE(mine) << run.output;
    EXPECT_EQ(ReadWholeFile(IniPath()).compare(0, 2, "\xFF\xFE"), 0);
    EXPECT_EQ(Value("Google", "URL"), "http://127.0.0.1/q?[Topic]");
    EXPECT_EQ(Value("Google", "Caption"), "&Mine");
}
