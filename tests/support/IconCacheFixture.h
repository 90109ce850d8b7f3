// The set-up the favicon cache's and the menu icons' tests share: brimlore.dll loaded once for
// the suite (the built-in MSDN icon is one of its resources), a fresh settings folder for every
// test, the icon source of a cache in it, and a loopback server for the favicons.
#pragma once

#include "subsystems/icons/FaviconCache.h"
#include "subsystems/settings/Folders.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

class IconCacheFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { library_ = ::LoadLibraryA("brimlore.dll"); }
    static void TearDownTestSuite() { ::FreeLibrary(library_); }

    void SetUp() override {
        ASSERT_TRUE(library_);
        RemoveSettingsFolders();
        brimlore::GetSettingsFolder(true);
        source_ = {1, SettingsFolder(), library_};
    }
    void TearDown() override { RemoveSettingsFolders(); }

    static std::string Cache(const char* name) { return SettingsFolder() + name; }
    static std::string Ini() { return SettingsFolder() + "Brimlore.ini"; }
    static std::string Key(const char* section, const char* key) {
        char value[1024];
        ::GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value, Ini().c_str());
        return value;
    }
    static void SetKey(const char* section, const char* key, const std::string& value) {
        ::WritePrivateProfileStringA(section, key, value.c_str(), Ini().c_str());
    }
    // Points the entry's "Favicon" at `path` of the loopback server, answered by `reply`.
    void Serve(const char* section, const std::string& path, LoopbackHttpServer::Reply reply) {
        SetKey(section, "Favicon", server.Url(path));
        server.Answer(path, std::move(reply));
    }
    // Writes the cache file `name` with `bytes`, last written `age` ticks ago.
    static void Plant(const char* name, const std::string& bytes, uint64_t age) {
        std::ofstream(Cache(name), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(SetLastWriteAge(Cache(name), age)) << name;
    }

    LoopbackHttpServer server;
    brimlore::IconSource source_;
    static inline HMODULE library_ = nullptr;
};
