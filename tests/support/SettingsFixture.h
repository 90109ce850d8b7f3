// What the settings tests share: the test prefix's settings file, the whole file a first start
// writes, a start's settings phase run in the test's own process, the profile functions asked
// directly, and a fixture that starts every test from no settings at all.
#pragma once

#include "subsystems/settings/Language.h"

#include <windows.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace settings_test {

// The test prefix's settings file.
std::string IniPath();
void WriteIni(const std::string& text);
// Its value as a lookup reads it through the profile functions; "<absent>" when absent.
std::string Value(const char* section, const char* key);

// The whole file a first start writes, in the English or German defaults (the quote window is
// created, and Google's favicon is asked for).
std::string FirstStartFile(bool german);

// Quote windows and favicon downloads stay out of these starts.
inline constexpr char kQuiet[] = "[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n";

// Whether the run's locale, as the test runner sets it (LC_ALL, which Wine's locale follows), is
// a German one: the language a start must choose when no setting names one.
bool GermanByTheRunsLocale();

// The names beside the settings file that start with its own ("Brimlore.ini.*"), sorted.
std::vector<std::string> NamesBesideTheFile();

// The file's identity (volume and index): a file that another took the place of has another.
std::string FileIdentity(const std::string& path);

// `ascii` as UTF-16 little-endian with its byte-order mark.
std::string Utf16(const std::string& ascii);

// The settings phase of a start in the order construction runs it (the old-help section, the
// web sections with the favicon address of each active one, the quote texts and, for a quote
// window, LastDate), on the test prefix's settings file, as one phase; `beforeCommit` runs
// between the phase's reading and its commit.
void RunSettingsPhase(const std::function<void()>& beforeCommit = {});

// A scratch file's bytes, and the profile functions' own answers about it.
void WriteBytesTo(const std::string& path, const std::string& bytes);
std::string ProfileRead(const std::string& path, const char* section, const char* key);
bool ProfileListsKey(const std::string& path, const char* section, const char* key);

// Whether every line of `before` (ended at LF, `unit` bytes a character) stands in `after`, in
// its order, byte for byte with its line end.
bool KeepsLinesInOrder(const std::string& before, const std::string& after, size_t unit);

// Every test starts and ends with no settings folder, no Delphi registry key and no language
// decided.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }

  private:
    static void Clean();
};

} // namespace settings_test
