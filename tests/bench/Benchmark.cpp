// Timings of the add-in's work that the user waits for. Each measurement is a function of its own
// that prints readable lines; main() runs them in order, or only those named on the command line.
#include "BadNetworkBench.h"
#include "HostileHeadBench.h"
#include "IconsBench.h"
#include "ListedSitesBench.h"
#include "MemoryBench.h"
#include "WholeRunBench.h"
#include "host/IdeServices.h"
#include "ideapi/Query.h"
#include "subsystems/lookup/TopicCapture.h"
#include "subsystems/lookup/WebSearch.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

std::string TempFile(const char* name) {
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "brimlore-bench-" + std::to_string(::GetCurrentProcessId()) + "-" +
           name;
}

// A unit of at least `size` bytes made of classes and their methods, ending in "end." on a line
// of its own; `lines` answers its line count.
std::string GenerateUnit(size_t size, long* lines) {
    std::string text = "unit Generated;\r\n\r\ninterface\r\n\r\nuses\r\n  Windows, SysUtils, "
                       "Classes;\r\n\r\ntype\r\n";
    std::string impl = "\r\nimplementation\r\n\r\n";
    for (int n = 0; text.size() + impl.size() < size; ++n) {
        std::string cls = "TItem" + std::to_string(n);
        text += "  " + cls +
                " = class(TObject)\r\n  private\r\n    FCount: Integer;\r\n"
                "    FName: string;\r\n  public\r\n    procedure Run(const AValue: Integer);\r\n"
                "    property Name: string read FName write FName;\r\n  end;\r\n\r\n";
        impl += "procedure " + cls +
                ".Run(const AValue: Integer);\r\nvar\r\n  I: Integer;\r\n"
                "begin\r\n  for I := 0 to AValue - 1 do\r\n    Inc(FCount, I * 2);\r\n"
                "  if FCount > 1000 then\r\n    FName := IntToStr(FCount) + '.' + FName;\r\n"
                "end;\r\n\r\n";
    }
    text += impl + "end.";
    *lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    return text;
}

// Capturing the word at the cursor on the last line of a 10 MB unit, against only reading the
// unit's text through the source editor's reader.
void TopicCaptureOnLargeUnit() {
    constexpr int kRuns = 20, kChunk = brimlore::kReaderChunkSize;
    long lines = 0;
    const std::string text = GenerateUnit(10u << 20, &lines);
    const std::string path = TempFile("Generated.pas");
    std::ofstream(path, std::ios::binary) << text;

    auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
    if (!services->Editors().Open(path)) {
        std::printf("topic capture: cannot open %s\n", path.c_str());
        ::DeleteFileA(path.c_str());
        return;
    }
    services->Editors().Front()->cursor = {3, lines};

    std::string topic;
    double capture = MedianMs(kRuns, [&] { topic = brimlore::CaptureTopic(services.get()); });

    size_t bytes = 0;
    std::vector<char> chunk(kChunk);
    double reading = MedianMs(kRuns, [&] {
        ComPtr<IOTAModule> module;
        ComPtr<IOTAEditor> editor;
        services->GetCurrentModule(module.put());
        module->GetModuleFileEditor(0, editor.put());
        auto source = TryQuery<IOTASourceEditor>(editor);
        ComPtr<IOTAEditReader> reader;
        source->CreateReader(reader.put());
        bytes = 0;
        for (int got = kChunk; got == kChunk; bytes += got)
            got = reader->GetText(static_cast<int>(bytes), chunk.data(), kChunk);
    });

    services->Shutdown();
    ::DeleteFileA(path.c_str());

    std::printf("topic capture, %.1f MB unit of %ld lines, cursor on the last line "
                "(median of %d runs)\n",
                text.size() / 1048576.0, lines, kRuns);
    std::printf("  capture:             %8.2f ms  (topic \"%s\")\n", capture, topic.c_str());
    std::printf("  reading only:        %8.2f ms  (%u bytes in %d-byte pieces)\n", reading,
                static_cast<unsigned>(bytes), kChunk);
    std::printf("  capture / reading:   %8.2f\n", reading > 0 ? capture / reading : 0.0);
    if (bytes != text.size() || topic != "end")
        std::printf("  WARNING: the unit was not read whole or the topic is wrong\n");
}

// Puts `text` in place of the settings file for as long as it lives; the file that was there
// comes back afterwards.
class ScopedSettings {
  public:
    explicit ScopedSettings(const std::string& text)
        : ini_(SettingsFolder() + "Brimlore.ini"), saved_(ini_ + ".bench-saved") {
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        hadFile_ = ::MoveFileExA(ini_.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING);
        Write(text);
    }
    ~ScopedSettings() {
        ::DeleteFileA(ini_.c_str());
        if (hadFile_) ::MoveFileExA(saved_.c_str(), ini_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    void Write(const std::string& text) { WriteSettingsFile(text); }

  private:
    std::string ini_, saved_;
    bool hadFile_ = false;
};

// The whole web lookup up to the shell request, on the cursor's word at the last line of a
// 10 MB unit: the capture, reading the site's address from the settings file, filling it in.
void WebLookupOnLargeUnit() {
    constexpr int kRuns = 20;
    long lines = 0;
    const std::string text = GenerateUnit(10u << 20, &lines);
    const std::string path = TempFile("Generated.pas");
    std::ofstream(path, std::ios::binary) << text;
    ScopedSettings settings("[Google]\r\nURL=http://127.0.0.1/search?q=%2BDelphi+%2B[Topic]\r\n");
    const brimlore::SettingsFile ini(SettingsFolder() + "Brimlore.ini");
    auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
    if (services->Editors().Open(path)) {
        services->Editors().Front()->cursor = {3, lines};
        std::string address;
        double lookup = MedianMs(kRuns, [&] {
            brimlore::SearchAddress(ini, "Google", brimlore::CaptureTopic(services.get()), address);
        });
        std::printf("web lookup, key press to shell request, same unit (median of %d runs)\n",
                    kRuns);
        std::printf("  lookup:              %8.2f ms  (%s)\n", lookup, address.c_str());
    }
    services->Shutdown();
    ::DeleteFileA(path.c_str());
}

// What the add-in adds to the IDE's start: loading it with a settings file that has every key
// (nothing to write), against the first start that writes them all, favicons and the quote
// window out of it; then the second start with every default, both in. The settings file that
// was there is put back afterwards.
void StartUp() {
    constexpr int kRuns = 10;
    const char base[] = "[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n";
    ScopedSettings settings(base);
    std::vector<double> firsts, seconds;
    for (int i = 0; i < kRuns; ++i) {
        settings.Write(base);
        firsts.push_back(WholeStart());
        seconds.push_back(WholeStart());
    }
    double first = Median(firsts), second = Median(seconds);
    std::printf("start-up, library load to registered expert (median of %d runs)\n", kRuns);
    std::printf("  first start (writes every key):  %8.2f ms\n", first);
    std::printf("  second start (nothing to write): %8.2f ms\n", second);
    std::printf("  first / second:                  %8.2f\n", second > 0 ? first / second : 0.0);

    // The second start on what a first start with every default writes: the Google entry with
    // its favicon (its download failing at once offline) and the quote window.
    constexpr double kGoalDefaultsMs = 15;
    settings.Write("");
    WholeStart();
    std::vector<double> defaults;
    for (int i = 0; i < kRuns; ++i)
        defaults.push_back(WholeStart());
    const double defaultsMs = Median(defaults);
    std::printf("  second start, every default:     %8.2f ms  (goal: under %.0f ms: %s)\n",
                defaultsMs, kGoalDefaultsMs, defaultsMs < kGoalDefaultsMs ? "met" : "NOT MET");

    // The same starts on a settings file of 10 MB: the user's own sections of 111,000 keys
    // beside the add-in's.
    constexpr int kLargeRuns = 3, kSections = 111, kKeys = 1000;
    std::string large = base;
    const std::string padding(80, 'v');
    char line[160];
    for (int section = 0; section < kSections; ++section) {
        std::snprintf(line, sizeof line, "[User%03d]\r\n", section);
        large += line;
        for (int key = 0; key < kKeys; ++key) {
            std::snprintf(line, sizeof line, "Key%04d=%03d%s\r\n", key, section, padding.c_str());
            large += line;
        }
    }
    std::vector<double> largeFirsts, largeSeconds;
    for (int i = 0; i < kLargeRuns; ++i) {
        settings.Write(large);
        largeFirsts.push_back(WholeStart());
        largeSeconds.push_back(WholeStart());
    }
    std::printf("  on a %.1f MB file of %d keys (median of %d runs):\n", large.size() / 1048576.0,
                kSections * kKeys + 2, kLargeRuns);
    std::printf("    first start:                   %8.2f ms\n", Median(largeFirsts));
    std::printf("    second start:                  %8.2f ms\n", Median(largeSeconds));
}

struct Measurement {
    const char* name;
    void (*run)();
};

const Measurement kMeasurements[] = {
    {"topic-capture", TopicCaptureOnLargeUnit},
    {"web-lookup", WebLookupOnLargeUnit},
    {"start-up", StartUp},
    {"listed-sites", BenchListedSites},
    {"icons", BenchIcons},
    {"bad-network", BenchBadNetwork},
    {"hostile-head", BenchHostileHead},
    {"memory", BenchMemory},
    {"whole-run", BenchWholeRun},
};

} // namespace

// benchmark [NAME...]: runs the named measurements, or all of them.
int main(int argc, char** argv) {
    for (const Measurement& m : kMeasurements) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], m.name) == 0;
        if (!wanted) continue;
        m.run();
        std::fflush(stdout);
    }
    return 0;
}
