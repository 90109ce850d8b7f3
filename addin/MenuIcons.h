// The Help-menu entries' icons while the expert is constructed and after: construction plans
// them under the settings lock and, once it has left the lock, gives every entry its image
// without an icon and makes one attempt at each cache file that never waits: a file that opens
// is read and judged there and its icon shown at once. Only what would wait becomes a job of the
// network worker (MenuIconWork): a file another program holds, a due download, a "help.ico"
// whose save found the file held; a start with nothing of that kind starts no thread. Each
// reading of the worker is decoded and applied when it comes, on the main thread, by a hidden
// window that this object owns; image-list positions follow the order in which icons arrive.
// Everything here runs on the IDE's main thread.
#pragma once

#include "base/PlainWindow.h"
#include "base/UniqueHandle.h"
#include "ideapi/ToolsApi.h"
#include "subsystems/icons/MenuIconWork.h"

#include <memory>
#include <optional>
#include <vector>

namespace brimlore {

// The image of a web entry without an icon: index 153 of the IDE's menu image list.
inline constexpr int kStockWebImage = 153;

class MenuIcons final : private PlainWindow {
  public:
    explicit MenuIcons(IconSource source)
        : PlainWindow("MenuIcons window procedure"), source_(std::move(source)) {}
    // Cancels the work still running and destroys the window: no late result reaches the menu,
    // the image list or the cache files afterwards.
    ~MenuIcons() override;
    MenuIcons(const MenuIcons&) = delete;
    MenuIcons& operator=(const MenuIcons&) = delete;

    // Takes the plan of an entry's icon (PlanMenuIcon, made in the settings phase); reads no
    // cache file.
    void Prepare(IMenuItem* helpMenu, MenuIconPlan plan);
    // The menu item of the entry prepared last.
    void Attach(IMenuItem* item);
    // Outside the settings lock: gives each prepared entry its image without an icon (153 for a
    // web entry, none for the old-help entry), then its file's icon when one attempt reads it
    // (a missing "help.ico" saved from the viewer first, a damaged file deleted), and hands what
    // is left to the worker. Waits for nothing; work that cannot be started is traced and its
    // entry keeps what it shows.
    void Begin();

    // Entries whose work has not ended yet (the tests await their end by it).
    int Pending() const;

  private:
    struct Entry {
        ComPtr<IMenuItem> helpMenu, item;
        MenuIconPlan plan;
        std::shared_ptr<MenuIconWork> work;
        int without = kStockWebImage; // the image it has without an icon
    };
    // What of an entry's work is left for the worker after the main thread's attempt.
    enum class Left { kNothing, kFile, kDownload };
    Left AtOnce(Entry& e);
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // An entry's reading has come (wp: the entry); the entry keeps what it shows on a failure.
    LRESULT OnIconArrived(WPARAM entry, LPARAM);
    HWND Window();
    void Arrived(size_t entry);
    static void Show(Entry& entry, HICON icon);

    const IconSource source_;
    std::vector<Entry> entries_;
    UniqueWindow window_;
};

} // namespace brimlore
