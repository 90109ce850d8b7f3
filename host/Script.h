// Script mode: drives the IDE from a list of commands, one command per posted message, so that
// a script goes on while an add-in's modal window runs its own message loop.
#pragma once

#include "AddinLoader.h"
#include "MainWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

class Script {
  public:
    Script(IdeServices* services, AddinLoader* loader, MainWindow* window,
           std::vector<std::string> lines)
        : services_(services), loader_(loader), window_(window), lines_(std::move(lines)) {}

    // Notes the Help menu's images as the script begins (for `await-image`) and posts the first
    // command.
    void Start();
    // Runs the next command; called from the main window for each step message.
    void Step();
    // 0 when every command ran, 1 after an error.
    int ExitCode() const { return exitCode_; }

  private:
    void PostNext();
    void NextAfterInput(UINT ms = 30);
    void Fail(const std::string& message);
    void Run(const std::string& command, const std::string& args);

    // The commands, each with the rest of its line.
    struct Command {
        const char* name;
        void (Script::*run)(const std::string& args);
    };
    static const Command kCommands[];
    void Open(const std::string& file);
    void Close(const std::string&);
    void Cursor(const std::string& args);
    void Select(const std::string& args);
    void Place(const std::string& args, bool isCursor);
    void KeyChord(const std::string& chord);
    void Type(const std::string& text);
    void ClickButton(const std::string& caption);
    void MenuClick(const std::string& caption);
    void Execute(const std::string&);
    void Menu(const std::string&);
    void Windows(const std::string&);
    void Wait(const std::string& ms);
    void Echo(const std::string& text);
    void Status(const std::string&);
    void LongestPause(const std::string&);
    void AwaitWindow(const std::string& args);
    void AwaitImage(const std::string& args);
    void AwaitChange(const std::string& args);
    void AwaitLines(const std::string& args);
    void Unload(const std::string&);

    void PrintMenu();
    void PrintWindows();
    bool Click(const std::string& text);
    // The image index of Help-menu entry `caption`; nullopt when there is none.
    std::optional<int> ImageOf(const std::string& caption) const;
    // Goes on once `done` holds, or at the deadline `ms` from now.
    void AwaitUntil(std::function<bool()> done, long ms);
    void Await();

    IdeServices* services_;
    AddinLoader* loader_;
    MainWindow* window_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t current_ = 0; // line number of the command running, from 1
    int exitCode_ = 0;
    bool finished_ = false;
    std::vector<std::pair<std::string, int>> startImages_; // caption, image, as the script began
    std::function<bool()> awaitDone_;                      // while an await runs
    DWORD awaitUntil_ = 0;
};

// Reads a script file, or standard input for "-".
bool ReadScript(const std::string& file, std::vector<std::string>& lines);

} // namespace host
