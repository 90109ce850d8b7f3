// The IDE's tools interface: what the IDE offers a wizard library and what it expects of one.
// Both the IDE (host/) and the add-in (addin/ and the subsystems) include this header.
//
// Module-boundary contract: only these interfaces, plain C types and Windows handles cross it.
// Every method is stdcall and never throws. A text returned as `const char*` is owned by the
// callee and stays valid until the object changes it or is released; a text passed in is copied
// by the callee. An interface returned through an out parameter carries a reference that the
// caller releases. Nothing allocated on one side is freed on the other.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <unknwn.h>

// Interface identities. The GUIDs are part of the IDE's published interface.
inline constexpr GUID IID_IOTANotifier = {
    0xF17A7BCF, 0xE07D, 0x11D1, {0xAB, 0x0B, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
inline constexpr GUID IID_IOTAWizard = {
    0xB75C0CE0, 0xEEA6, 0x11D1, {0x95, 0x04, 0x00, 0x60, 0x8C, 0xCB, 0xF1, 0x53}};
inline constexpr GUID IID_IOTAWizardServices = {
    0xB75C0CE3, 0xEEA6, 0x11D1, {0x95, 0x04, 0x00, 0x60, 0x8C, 0xCB, 0xF1, 0x53}};
inline constexpr GUID IID_INTAServices = {
    0x89160C3A, 0x8EF4, 0x4D2E, {0x8F, 0xD5, 0xD8, 0x49, 0x2F, 0x61, 0xDB, 0x3E}};
inline constexpr GUID IID_IOTAEditorServices = {
    0xBE733055, 0x5ED8, 0x45B4, {0xBA, 0xB1, 0x19, 0xC4, 0x6C, 0x23, 0x74, 0x08}};
inline constexpr GUID IID_IOTAModuleServices = {
    0x55A5E848, 0x27FB, 0x4880, {0x8E, 0x7C, 0x7F, 0x05, 0xA9, 0x80, 0x24, 0x82}};
inline constexpr GUID IID_IOTASourceEditor = {
    0x5D965803, 0x8147, 0x4D32, {0xB8, 0xC5, 0x71, 0x2F, 0x6D, 0xDC, 0xF9, 0x8E}};
// The services object and the IDE's own object interfaces (menus, images, editors); identities
// chosen by this IDE.
inline constexpr GUID IID_IBorlandIDEServices = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x00}};
inline constexpr GUID IID_IMenuClickHandler = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x01}};
inline constexpr GUID IID_IMenuImages = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x02}};
inline constexpr GUID IID_IMenuItem = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x03}};
inline constexpr GUID IID_IMainMenu = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x04}};
inline constexpr GUID IID_IOTAEditBlock = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x05}};
inline constexpr GUID IID_IOTAEditView = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x06}};
inline constexpr GUID IID_IOTAEditBuffer = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x07}};
inline constexpr GUID IID_IOTAEditReader = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x08}};
inline constexpr GUID IID_IOTAEditor = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x09}};
inline constexpr GUID IID_IOTAModule = {
    0x3C1E6A10, 0x52B7, 0x4E0B, {0x9A, 0x61, 0x2F, 0x44, 0x10, 0xB7, 0x0C, 0x0A}};

// The services object: every service is reached from it by QueryInterface.
struct IBorlandIDEServices : IUnknown {};

// Notifications the IDE sends a wizard; a wizard's base answers them by doing nothing.
struct IOTANotifier : IUnknown {
    virtual void STDMETHODCALLTYPE AfterSave() = 0;
    virtual void STDMETHODCALLTYPE BeforeSave() = 0;
    virtual void STDMETHODCALLTYPE Destroyed() = 0;
    virtual void STDMETHODCALLTYPE Modified() = 0;
};

// Wizard state flags (a set: 0 is the empty set).
enum : DWORD { wsEnabled = 1, wsChecked = 2 };

struct IOTAWizard : IOTANotifier {
    virtual const char* STDMETHODCALLTYPE GetIDString() = 0;
    virtual const char* STDMETHODCALLTYPE GetName() = 0;
    virtual DWORD STDMETHODCALLTYPE GetState() = 0;
    virtual void STDMETHODCALLTYPE Execute() = 0;
};

struct IOTAWizardServices : IUnknown {
    // Registers the wizard and keeps a reference to it; answers its index, negative on refusal.
    virtual int STDMETHODCALLTYPE AddWizard(IOTAWizard* wizard) = 0;
    // Releases the wizard registered under `index`.
    virtual void STDMETHODCALLTYPE RemoveWizard(int index) = 0;
};

// Menu images: a comctl32 image list of 16 x 16 pictures.
struct IMenuImages : IUnknown {
    // Adds a copy of the icon; answers its index, -1 when nothing was added (for instance no icon).
    virtual int STDMETHODCALLTYPE AddIcon(HICON icon) = 0;
    virtual int STDMETHODCALLTYPE GetCount() = 0;
    // A new icon of picture `index`, owned by the caller; 0 when there is none.
    virtual HICON STDMETHODCALLTYPE GetIcon(int index) = 0;
    virtual HIMAGELIST STDMETHODCALLTYPE GetHandle() = 0;
};

struct IMenuItem;

// A menu item's click event; the item holds a reference to its handler.
struct IMenuClickHandler : IUnknown {
    virtual void STDMETHODCALLTYPE Click(IMenuItem* sender) = 0;
};

// Shortcut encoding: low byte a virtual-key code, plus these modifier bits; 0 for none.
enum : WORD { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

// A menu item. Items are owned by the item that created them and live as long as it does;
// inserting places an owned item among the children that the menu shows. A caption of "-"
// makes a separator.
struct IMenuItem : IUnknown {
    virtual const char* STDMETHODCALLTYPE GetName() = 0;
    virtual const char* STDMETHODCALLTYPE GetCaption() = 0;
    virtual void STDMETHODCALLTYPE SetCaption(const char* caption) = 0;
    virtual WORD STDMETHODCALLTYPE GetShortCut() = 0;
    virtual void STDMETHODCALLTYPE SetShortCut(WORD shortcut) = 0;
    virtual int STDMETHODCALLTYPE GetImageIndex() = 0;
    virtual void STDMETHODCALLTYPE SetImageIndex(int index) = 0;
    // Replaces the click handler; nullptr detaches it.
    virtual void STDMETHODCALLTYPE SetOnClick(IMenuClickHandler* handler) = 0;
    virtual BOOL STDMETHODCALLTYPE IsLine() = 0;
    // Shown children, from the top.
    virtual int STDMETHODCALLTYPE GetCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItem(int index, IMenuItem** item) = 0;
    // A new item owned by this one, not yet shown anywhere.
    virtual HRESULT STDMETHODCALLTYPE CreateItem(IMenuItem** item) = 0;
    // Shows an item that this one owns at `index` among its children (0 .. GetCount()).
    virtual HRESULT STDMETHODCALLTYPE Insert(int index, IMenuItem* item) = 0;
    // Takes a shown child out of the menu again; it stays owned.
    virtual HRESULT STDMETHODCALLTYPE Remove(IMenuItem* item) = 0;
    // The image list the item's menu draws from.
    virtual HRESULT STDMETHODCALLTYPE GetImageList(IMenuImages** images) = 0;
};

struct IMainMenu : IUnknown {
    virtual int STDMETHODCALLTYPE GetCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItem(int index, IMenuItem** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetImages(IMenuImages** images) = 0;
};

// Native services of the IDE.
struct INTAServices : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetMainMenu(IMainMenu** menu) = 0;
};

// Editor position: column and line, both from 1.
struct OTAEditPos {
    SHORT Col;
    LONG Line;
};

// A view's selection.
struct IOTAEditBlock : IUnknown {
    // Length of the selected text in bytes; 0 when nothing is selected.
    virtual int STDMETHODCALLTYPE GetSize() = 0;
    // Copies up to `count` bytes of the selected text; answers how many it copied.
    virtual int STDMETHODCALLTYPE GetText(char* buffer, int count) = 0;
};

struct IOTAEditView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetBlock(IOTAEditBlock** block) = 0;
    virtual void STDMETHODCALLTYPE GetCursorPos(OTAEditPos* pos) = 0;
};

struct IOTAEditBuffer : IUnknown {
    virtual const char* STDMETHODCALLTYPE GetFileName() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** view) = 0;
};

struct IOTAEditorServices : IUnknown {
    // The front-most buffer and its view; S_FALSE with nullptr when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetTopBuffer(IOTAEditBuffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** view) = 0;
};

// Reads a source editor's bytes.
struct IOTAEditReader : IUnknown {
    // Copies up to `count` bytes from byte `position`; answers how many it copied.
    virtual int STDMETHODCALLTYPE GetText(int position, char* buffer, int count) = 0;
};

// A file editor of a module; source editors also answer IOTASourceEditor.
struct IOTAEditor : IUnknown {
    virtual const char* STDMETHODCALLTYPE GetFileName() = 0;
};

struct IOTASourceEditor : IOTAEditor {
    virtual HRESULT STDMETHODCALLTYPE CreateReader(IOTAEditReader** reader) = 0;
};

struct IOTAModule : IUnknown {
    virtual int STDMETHODCALLTYPE GetModuleFileCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetModuleFileEditor(int index, IOTAEditor** editor) = 0;
};

struct IOTAModuleServices : IUnknown {
    // S_FALSE with nullptr when no module is open.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentModule(IOTAModule** module) = 0;
};

// Wizard library entry point, exported undecorated as INITWIZARD0001.
// The library fills `terminate` with the procedure that the IDE calls before unloading it.
// On failure it answers false; a failure with a reason leaves that reason as the thread's
// COM error info (GetErrorInfo), and the IDE goes on without the library.
typedef void(__stdcall* TWizardTerminateProc)();
typedef BOOL(__stdcall* TWizardRegisterProc)(IOTAWizard* wizard);
typedef unsigned char(__stdcall* TWizardInitProc)(IBorlandIDEServices* services,
                                                  TWizardRegisterProc registerProc,
                                                  TWizardTerminateProc* terminate);
inline constexpr const char kWizardEntryPoint[] = "INITWIZARD0001";

// The IDE publishes its services object to the libraries it loads as the exported data symbol
// BorlandIDEServices of its main program (an `IBorlandIDEServices*`).
inline constexpr const char kServicesExport[] = "BorlandIDEServices";

// The IDE's top-level windows by which a library tells how far the IDE is: its main window
// (any title) and, while the libraries load, its splash screen, a form with this title.
inline constexpr const char kIdeMainWindowClass[] = "TAppBuilder";
inline constexpr const char kIdeFormClass[] = "TForm";
inline constexpr const char kIdeSplashScreenTitle[] = "SplashScreen";
