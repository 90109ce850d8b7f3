/*
 * Drives the IDE from script lines, one command per step message: Start posts the first step, Step
 * cuts the next line into command and arguments, and Run finds the method in a table. A command
 * ends by posting the next step, by setting a timer when injected input must be handled first, by
 * arming a wait, or by failing, which quits the message loop. While a wait is armed, Step polls
 * its condition instead of reading a new line. Commands whose action may open a modal loop post
 * the next step before they act, so the script goes on inside that loop.
 */
#include "Script.h"
#include "base/Helpers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace host {

namespace {

// Drops every '&', so "&Search" matches "Search" in a script; a doubled "&&" vanishes as well.
std::string WithoutMarks(const char* caption) {
    std::string out;
    for (const char* p = caption; *p; ++p)
        if (*p != '&') out += *p;
    return out;
}

// The process's visible top-level windows, in z-order.
std::vector<HWND> ShownWindows() {
    struct Collect {
        static BOOL CALLBACK Proc(HWND hwnd, LPARAM lp) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            // EnumWindows reports the windows of all processes on the desktop, hence the test of
            // the process id.
            if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd))
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
            return TRUE;
        }
    };
    std::vector<HWND> windows;
    ::EnumWindows(Collect::Proc, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

using brimlore::AsciiEqualNoCase;
using brimlore::WindowText;

// One SendInput call for the whole batch keeps other keyboard or mouse input from slipping in
// between its events.
void PressKeys(const std::vector<INPUT>& inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
}

INPUT Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// Expects `out` empty, since its size is compared with `count`. The end-of-input test rejects
// trailing text: "12 5" passes for a count of 2, while "12 5x" reads both numbers but stops at the
// x and fails.
bool ToInts(const std::string& args, std::vector<long>& out, size_t count) {
    std::istringstream in(args);
    long v;
    while (in >> v)
        out.push_back(v);
    return out.size() == count && in.eof();
}

} // namespace

bool ReadScript(const std::string& file, std::vector<std::string>& lines) {
    std::ifstream f;
    std::istream* in = &std::cin;
    if (file != "-") {
        f.open(file);
        if (!f) return false;
        in = &f;
    }
    for (std::string line; std::getline(*in, line);) {
        // A carriage return left here would become part of the line's last argument.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are kept too, so that an index into `lines` still gives the line number that
        // errors report.
        lines.push_back(line);
    }
    return true;
}

// The images are noted before the first step is posted, so a change made by any command, even one
// well before the await, counts as a change.
void Script::Start() {
    MainMenuImpl* menu = services_->Menu();
    for (int t = 0; t < menu->GetCount(); ++t) {
        MenuItemImpl* top = menu->Top(t);
        if (!AsciiEqualNoCase(top->GetName(), "HelpMenu")) continue;
        for (int i = 0; i < top->GetCount(); ++i)
            startImages_.emplace_back(top->Child(i)->GetCaption(), top->Child(i)->GetImageIndex());
    }
    PostNext();
}

// The message is addressed to the window, so whichever loop runs on its thread delivers it, a
// modal dialog's included. The caller returns first; Step never runs nested inside PostNext.
void Script::PostNext() {
    ::PostMessageA(window_->Handle(), WM_HOST_SCRIPT_STEP, 0, 0);
}

// Input goes through the input queue, which the loop reads after posted messages; a timer
// message comes only once the queue has nothing else, so the input is handled by then.
void Script::NextAfterInput(UINT ms) {
    ::SetTimer(window_->Handle(), kScriptTimer, ms, nullptr);
}

// Callers return straight after this without posting a step. Setting `finished_` also turns steps
// that are still queued into no-ops.
void Script::Fail(const std::string& message) {
    Emit({"error", std::to_string(current_), message});
    exitCode_ = 1;
    finished_ = true;
    ::PostQuitMessage(1);
}

void Script::Step() {
    if (finished_) return;
    // `next_` stays put during a wait, so the following command is read only after Await has
    // cleared the condition.
    if (awaitDone_) return Await();
    // Blank lines and '#' lines are passed over within the same step; the first real command ends
    // the loop.
    while (next_ < lines_.size()) {
        const std::string& line = lines_[next_++];
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // `next_` has already moved on, so it equals the line's number counted from 1.
        current_ = next_;
        size_t end = line.find_first_of(" \t", start);
        // For "  echo  hi there", start is 2 and end is 6, giving "echo"; the arguments begin at
        // 8, giving "hi there". Blanks at the end of the line stay in the arguments, which matters
        // for `type`.
        std::string command = line.substr(start, end == std::string::npos ? end : end - start);
        std::string args;
        if (end != std::string::npos) {
            size_t a = line.find_first_not_of(" \t", end);
            if (a != std::string::npos) args = line.substr(a);
        }
        Run(command, args);
        return;
    }
    finished_ = true;
    ::PostQuitMessage(0);
}

// The commands by name; each posts the next step (or fails) once it is done.
const Script::Command Script::kCommands[] = {
    {"open", &Script::Open},
    {"close", &Script::Close},
    {"cursor", &Script::Cursor},
    {"select", &Script::Select},
    {"key", &Script::KeyChord},
    {"type", &Script::Type},
    {"click", &Script::ClickButton},
    {"menu-click", &Script::MenuClick},
    {"execute", &Script::Execute},
    {"menu", &Script::Menu},
    {"windows", &Script::Windows},
    {"wait", &Script::Wait},
    {"echo", &Script::Echo},
    {"status", &Script::Status},
    {"await", &Script::AwaitWindow},
    {"await-image", &Script::AwaitImage},
    {"await-change", &Script::AwaitChange},
    {"await-lines", &Script::AwaitLines},
    {"unload", &Script::Unload},
    {"longest-pause", &Script::LongestPause},
};

// Names match exactly, case included.
void Script::Run(const std::string& command, const std::string& args) {
    for (const Command& c : kCommands)
        if (command == c.name) return (this->*c.run)(args);
    Fail("unknown command " + command);
}

void Script::Open(const std::string& args) {
    if (!services_->Editors().Open(args)) return Fail("cannot open " + args);
    window_->ShowFrontDocument();
    PostNext();
}

void Script::Close(const std::string&) {
    if (!services_->Editors().CloseFront()) return Fail("no editor is open");
    window_->ShowFrontDocument();
    PostNext();
}

void Script::Cursor(const std::string& args) {
    Place(args, true);
}
void Script::Select(const std::string& args) {
    Place(args, false);
}

// `cursor` takes line and column; `select` takes two such pairs and puts the cursor at the second.
void Script::Place(const std::string& args, bool isCursor) {
    std::vector<long> n;
    if (!ToInts(args, n, isCursor ? 2 : 4)) return Fail("bad position: " + args);
    auto doc = services_->Editors().Front();
    if (!doc) return Fail("no editor is open");
    long line = n[isCursor ? 0 : 2], col = n[isCursor ? 1 : 3];
    // The script gives the line first, but OTAEditPos holds the column first.
    doc->cursor = OTAEditPos{static_cast<SHORT>(col), line};
    doc->selStart = doc->selEnd = 0;
    if (!isCursor) {
        size_t a = OffsetOf(doc->text, n[0], n[1]), b = OffsetOf(doc->text, line, col);
        doc->selStart = std::min(a, b);
        doc->selEnd = std::max(a, b);
    }
    window_->ShowFrontDocument();
    PostNext();
}

void Script::KeyChord(const std::string& args) {
    // "CHORD" releases the key before its modifiers; "CHORD modifiers-up-first" the other way
    // round, as a quick hand often does.
    std::string chordText = args;
    bool modifiersFirst = false;
    const std::string kModifiersFirst = " modifiers-up-first";
    // The strict comparison means that some chord text is left once the suffix is cut off.
    if (chordText.size() > kModifiersFirst.size() &&
        chordText.compare(chordText.size() - kModifiersFirst.size(), std::string::npos,
                          kModifiersFirst) == 0) {
        modifiersFirst = true;
        chordText.resize(chordText.size() - kModifiersFirst.size());
    }
    WORD chord = ParseShortCut(chordText);
    if (!chord) return Fail("unknown key: " + args);
    std::vector<INPUT> in;
    // The chord holds its modifiers as flag bits above the low byte, which is the virtual key.
    // "Ctrl+Shift+F9" presses Shift, Ctrl, F9 and releases F9, Ctrl, Shift; with
    // modifiers-up-first the releases are Ctrl, Shift, F9.
    const WORD mods[][2] = {{scShift, VK_SHIFT}, {scCtrl, VK_CONTROL}, {scAlt, VK_MENU}};
    for (auto& m : mods)
        if (chord & m[0]) in.push_back(Key(m[1], false));
    in.push_back(Key(chord & 0xFF, false));
    if (!modifiersFirst) in.push_back(Key(chord & 0xFF, true));
    for (int i = 2; i >= 0; --i)
        if (chord & mods[i][0]) in.push_back(Key(mods[i][1], true));
    if (modifiersFirst) in.push_back(Key(chord & 0xFF, true));
    PressKeys(in);
    NextAfterInput();
}

// Sends characters rather than keys, so the text doesn't depend on the keyboard layout. Each byte
// is converted on its own from the ANSI code page and becomes a press and a release.
void Script::Type(const std::string& args) {
    std::vector<INPUT> in;
    for (unsigned char c : args) {
        wchar_t wide = 0;
        ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(&c), 1, &wide, 1);
        for (bool up : {false, true}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = wide;
            i.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            in.push_back(i);
        }
    }
    PressKeys(in);
    NextAfterInput();
}

// Click only posts the button message, so the next step waits on the timer for it to be handled.
void Script::ClickButton(const std::string& args) {
    if (!Click(args)) return Fail("no button " + args);
    NextAfterInput();
}

void Script::MenuClick(const std::string& args) {
    ComPtr<MenuItemImpl> found;
    MainMenuImpl* menu = services_->Menu();
    for (int t = 0; t < menu->GetCount() && !found; ++t) {
        MenuItemImpl* top = menu->Top(t);
        if (!AsciiEqualNoCase(top->GetName(), "HelpMenu")) continue;
        // The script gives the caption without '&' marks, and the first match wins. The item is
        // held in a ComPtr across the click, because a click handler may change the menu.
        for (int i = 0; i < top->GetCount() && !found; ++i)
            if (WithoutMarks(top->Child(i)->GetCaption()) == args)
                found = ComPtr<MenuItemImpl>::share(top->Child(i));
    }
    if (!found) return Fail("no Help-menu entry " + args);
    PostNext(); // goes on inside whatever modal loop the click starts
    found->Click();
}

void Script::Execute(const std::string&) {
    std::vector<IOTAWizard*> wizards = loader_->Wizards();
    if (wizards.empty()) return Fail("no wizard is loaded");
    // Only the first loaded wizard is run.
    auto wizard = ComPtr<IOTAWizard>::share(wizards.front());
    PostNext(); // goes on inside whatever modal loop the lookup starts
    wizard->Execute();
}

void Script::Menu(const std::string&) {
    PrintMenu();
    PostNext();
}

void Script::Windows(const std::string&) {
    PrintWindows();
    PostNext();
}

void Script::Wait(const std::string& args) {
    std::vector<long> n;
    // A negative time is refused because the cast to UINT would turn it into a very long one.
    if (!ToInts(args, n, 1) || n[0] < 0) return Fail("bad time: " + args);
    NextAfterInput(static_cast<UINT>(n[0]));
}

void Script::Echo(const std::string& args) {
    Emit({"echo", args});
    PostNext();
}

void Script::LongestPause(const std::string&) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0f", window_->TakeLongestPauseMs());
    Emit({"longest-pause", ms});
    PostNext();
}

void Script::Status(const std::string&) {
    std::vector<std::string> texts = window_->StatusTexts();
    // Needs at least three status texts; at() throws when there are fewer.
    Emit({"status", texts.at(0), texts.at(1), texts.at(2)});
    PostNext();
}

void Script::AwaitWindow(const std::string& args) {
    // The time is whatever follows the last blank, so the class name may hold blanks itself: "My
    // Window 500" waits up to 500 ms for "My Window". A blank after the time leaves it empty, and
    // the command fails.
    size_t space = args.find_last_of(" \t");
    std::vector<long> n;
    if (space == std::string::npos || !ToInts(args.substr(space + 1), n, 1) || n[0] < 0)
        return Fail("bad await: " + args);
    const std::string cls = args.substr(0, args.find_last_not_of(" \t", space) + 1);
    // The condition outlives this call, so it captures by value.
    AwaitUntil(
        [cls] {
            for (HWND hwnd : ShownWindows()) {
                char name[256] = "";
                ::GetClassNameA(hwnd, name, sizeof name);
                if (cls == name) return true;
            }
            return false;
        },
        n[0]);
}

void Script::AwaitImage(const std::string& args) {
    size_t space = args.find_last_of(" \t");
    std::vector<long> n;
    if (space == std::string::npos || !ToInts(args.substr(space + 1), n, 1) || n[0] < 0)
        return Fail("bad await-image: " + args);
    const std::string caption = args.substr(0, args.find_last_not_of(" \t", space) + 1);
    auto began = std::find_if(startImages_.begin(), startImages_.end(),
                              [&caption](const auto& entry) { return entry.first == caption; });
    if (began == startImages_.end()) return Fail("no Help-menu entry " + caption);
    const int first = began->second;
    // Compares with the image at script start, so it ends at once if the image has already
    // changed. An entry that has gone yields nullopt, which also differs from `first`.
    AwaitUntil([this, caption, first] { return ImageOf(caption) != first; }, n[0]);
}

void Script::AwaitChange(const std::string& args) {
    size_t space = args.find_last_of(" \t");
    std::vector<long> n;
    if (space == std::string::npos || !ToInts(args.substr(space + 1), n, 1) || n[0] < 0)
        return Fail("bad await-change: " + args);
    const std::string caption = args.substr(0, args.find_last_not_of(" \t", space) + 1);
    // The baseline is taken now, unlike in AwaitImage. It may be nullopt, so a script can wait for
    // an entry to appear.
    const std::optional<int> now = ImageOf(caption);
    AwaitUntil([this, caption, now] { return ImageOf(caption) != now; }, n[0]);
}

void Script::AwaitLines(const std::string& args) {
    std::istringstream in(args);
    // The path comes last so that it may contain blanks, as in "3 2000 C:\log file.txt". The -1
    // start values make missing numbers fail the check below.
    long lines = -1, ms = -1;
    std::string path;
    in >> lines >> ms;
    std::getline(in >> std::ws, path);
    if (lines < 0 || ms < 0 || path.empty()) return Fail("bad await-lines: " + args);
    AwaitUntil(
        [path, lines] {
            // Reopened at each poll to see what was appended. A file that doesn't exist yet counts
            // as 0 lines, so the wait goes on until it appears, unless 0 lines were asked for.
            std::ifstream file(path, std::ios::binary);
            long count = 0;
            for (std::string line; std::getline(file, line);)
                ++count;
            return count >= lines;
        },
        ms);
}

void Script::Unload(const std::string&) {
    if (!loader_->Loaded()) return Fail("no add-in is loaded");
    loader_->Unload();
    PostNext();
}

void Script::AwaitUntil(std::function<bool()> done, long ms) {
    awaitDone_ = std::move(done);
    awaitUntil_ = ::GetTickCount() + static_cast<DWORD>(ms);
    Await();
}

void Script::Await() {
    // The signed difference keeps working when the tick count wraps: with a deadline of 0x10 and
    // the clock at 0xFFFFFFF0 it is -32, so the wait goes on. Reaching the deadline is no error;
    // the script continues just as if the condition held.
    if (awaitDone_() || static_cast<LONG>(::GetTickCount() - awaitUntil_) >= 0) {
        awaitDone_ = nullptr;
        return PostNext();
    }
    // Polling by timer returns to the message loop between checks, so the awaited change can
    // happen.
    NextAfterInput(50);
}

// Compares captions with their '&' marks, unlike MenuClick, so the await commands need the caption
// as `menu` prints it.
std::optional<int> Script::ImageOf(const std::string& caption) const {
    MainMenuImpl* menu = services_->Menu();
    for (int t = 0; t < menu->GetCount(); ++t) {
        MenuItemImpl* top = menu->Top(t);
        if (!AsciiEqualNoCase(top->GetName(), "HelpMenu")) continue;
        for (int i = 0; i < top->GetCount(); ++i)
            if (caption == top->Child(i)->GetCaption()) return top->Child(i)->GetImageIndex();
    }
    return std::nullopt;
}

void Script::PrintMenu() {
    MainMenuImpl* menu = services_->Menu();
    for (int t = 0; t < menu->GetCount(); ++t) {
        MenuItemImpl* top = menu->Top(t);
        if (!AsciiEqualNoCase(top->GetName(), "HelpMenu")) continue;
        for (int i = 0; i < top->GetCount(); ++i) {
            MenuItemImpl* item = top->Child(i);
            // Six characters and the terminator fit, since a WORD has at most four hex digits.
            char shortcut[8];
            wsprintfA(shortcut, "0x%04X", item->GetShortCut());
            Emit({"menu", item->GetCaption(), shortcut, std::to_string(item->GetImageIndex())});
        }
    }
}

void Script::PrintWindows() {
    for (HWND hwnd : ShownWindows()) {
        char cls[256] = "";
        ::GetClassNameA(hwnd, cls, sizeof cls);
        // "0" marks a disabled window, as the owner of an open modal dialog usually is.
        Emit({"window", cls, WindowText(hwnd), ::IsWindowEnabled(hwnd) ? "1" : "0"});
    }
}

// Searches every level of child windows and takes the first visible match. The click is posted,
// not sent, so a dialog it opens can't hold up the script here.
bool Script::Click(const std::string& text) {
    // GetActiveWindow knows only the calling thread's windows; the foreground window serves when
    // this thread has none active.
    HWND active = ::GetActiveWindow();
    if (!active) active = ::GetForegroundWindow();
    struct Search {
        const std::string* text;
        HWND button;
    } search{&text, nullptr};
    struct Match {
        static BOOL CALLBACK Proc(HWND hwnd, LPARAM lp) {
            auto s = reinterpret_cast<Search*>(lp);
            char cls[64] = "";
            ::GetClassNameA(hwnd, cls, sizeof cls);
            if (AsciiEqualNoCase(cls, "Button") && ::IsWindowVisible(hwnd) &&
                WithoutMarks(WindowText(hwnd).c_str()) == *s->text) {
                s->button = hwnd;
                return FALSE;
            }
            return TRUE;
        }
    };
    ::EnumChildWindows(active, Match::Proc, reinterpret_cast<LPARAM>(&search));
    if (!search.button) return false;
    ::PostMessageA(search.button, BM_CLICK, 0, 0);
    return true;
}

} // namespace host
