/*
 * Keeps the open files as shared documents and wraps them in the COM objects that add-ins read.
 * EditorSet orders its list by use, while the opening serial gives the separate tab order. The
 * wrappers that read text share ownership of the document, so one still held after its file is
 * closed keeps working, and it sees the current text, not a snapshot. A buffer leads to a view and
 * then to the selected block; a module leads to its file editors, and the source editor to a
 * reader.
 */
#include "Editors.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace host {

size_t OffsetOf(const std::string& text, long line, long col) {
    size_t pos = 0;
    for (long l = 1; l < line && pos < text.size(); ++l) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos) return text.size();
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
    }
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    return std::min(end, pos + static_cast<size_t>(std::max(col - 1, 0L)));
}

namespace {

// The form file that belongs to a unit: the same name with the extension ".dfm".
std::string FormFileOf(std::string path) {
    auto dot = path.find_last_of(".\\/");
    if (dot != std::string::npos && path[dot] == '.') path.resize(dot);
    return path + ".dfm";
}

} // namespace

bool EditorSet::Open(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto doc = std::make_shared<Document>();
    // Keep the path as Windows shows it: full, with backslashes.
    char full[MAX_PATH];
    DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // A path that cannot be resolved or does not fit the buffer is kept as given.
    doc->path = (n > 0 && n < MAX_PATH) ? full : path;
    doc->text = bytes.str();
    doc->hasForm = ::GetFileAttributesA(FormFileOf(doc->path).c_str()) != INVALID_FILE_ATTRIBUTES;
    // Counting from 1 leaves 0 free for the main window to mean that no document is shown.
    doc->serial = ++opened_;
    docs_.push_back(std::move(doc));
    return true;
}

bool EditorSet::Save(Document& doc) {
    std::ofstream out(doc.path, std::ios::binary | std::ios::trunc);
    out << doc.text;
    // Closing flushes the stream, so a write that fails only at this point still shows in the test
    // below and leaves the modified mark set.
    out.close();
    if (!out) return false;
    doc.modified = false;
    return true;
}

// Drops only the set's own reference and does not ask about unsaved changes; the caller does that
// first.
bool EditorSet::CloseFront() {
    if (docs_.empty()) return false;
    docs_.pop_back();
    return true;
}

bool EditorSet::BringToFront(const std::shared_ptr<Document>& doc) {
    auto it = std::find(docs_.begin(), docs_.end(), doc);
    if (it == docs_.end()) return false;
    // Moves the document to the back and keeps the others in order: bringing A forward in A, B, C
    // gives B, C, A.
    std::rotate(it, it + 1, docs_.end());
    return true;
}

std::vector<std::shared_ptr<Document>> EditorSet::InOpenOrder() const {
    auto ordered = docs_;
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a->serial < b->serial; });
    return ordered;
}

namespace {

using DocPtr = std::shared_ptr<Document>;

class EditBlock final : public ComObject<IOTAEditBlock> {
  public:
    explicit EditBlock(DocPtr doc) : doc_(std::move(doc)) {}
    int STDMETHODCALLTYPE GetSize() override {
        return static_cast<int>(doc_->selEnd - doc_->selStart);
    }
    int STDMETHODCALLTYPE GetText(char* buffer, int count) override {
        if (!buffer || count <= 0) return 0;
        // Copies no terminating zero, so the caller has to go by the returned length.
        int n = std::min(count, GetSize());
        std::memcpy(buffer, doc_->text.data() + doc_->selStart, n);
        return n;
    }

  private:
    DocPtr doc_;
};

class EditView final : public ComObject<IOTAEditView> {
  public:
    explicit EditView(DocPtr doc) : doc_(std::move(doc)) {}
    HRESULT STDMETHODCALLTYPE GetBlock(IOTAEditBlock** block) override {
        if (!block) return E_POINTER;
        *block = Make<EditBlock>(doc_).detach();
        return S_OK;
    }
    void STDMETHODCALLTYPE GetCursorPos(OTAEditPos* pos) override {
        if (pos) *pos = doc_->cursor;
    }

  private:
    DocPtr doc_;
};

class EditBuffer final : public ComObject<IOTAEditBuffer> {
  public:
    explicit EditBuffer(DocPtr doc) : doc_(std::move(doc)) {}
    // The pointer leads into the document's own string, so it is good only while the document
    // lives and its path stays unchanged.
    const char* STDMETHODCALLTYPE GetFileName() override { return doc_->path.c_str(); }
    HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** view) override {
        if (!view) return E_POINTER;
        *view = Make<EditView>(doc_).detach();
        return S_OK;
    }

  private:
    DocPtr doc_;
};

class EditReader final : public ComObject<IOTAEditReader> {
  public:
    explicit EditReader(DocPtr doc) : doc_(std::move(doc)) {}
    // Positions are byte offsets from 0. With 10 bytes of text, position 8 and count 5 copy 2
    // bytes, and position 10 gives 0, which ends a piecewise read.
    int STDMETHODCALLTYPE GetText(int position, char* buffer, int count) override {
        const std::string& text = doc_->text;
        if (!buffer || count <= 0 || position < 0 || size_t(position) >= text.size()) return 0;
        int n = static_cast<int>(std::min<size_t>(count, text.size() - position));
        std::memcpy(buffer, text.data() + position, n);
        return n;
    }

  private:
    DocPtr doc_;
};

class SourceEditor final : public ComObject<IOTASourceEditor> {
  public:
    explicit SourceEditor(DocPtr doc) : doc_(std::move(doc)) {}
    const char* STDMETHODCALLTYPE GetFileName() override { return doc_->path.c_str(); }
    HRESULT STDMETHODCALLTYPE CreateReader(IOTAEditReader** reader) override {
        if (!reader) return E_POINTER;
        *reader = Make<EditReader>(doc_).detach();
        return S_OK;
    }

  private:
    DocPtr doc_;
};

// The form designer of a unit: a file editor that is not a source editor.
class FormEditor final : public ComObject<IOTAEditor> {
  public:
    explicit FormEditor(std::string path) : path_(std::move(path)) {}
    const char* STDMETHODCALLTYPE GetFileName() override { return path_.c_str(); }

  private:
    // Stored because FormFileOf builds the name anew and GetFileName hands out a pointer to it.
    std::string path_;
};

class Module final : public ComObject<IOTAModule> {
  public:
    explicit Module(DocPtr doc) : doc_(std::move(doc)) {}
    int STDMETHODCALLTYPE GetModuleFileCount() override { return doc_->hasForm ? 2 : 1; }
    // The accepted indexes have to match GetModuleFileCount: 0 is the source, 1 the form if there
    // is one. Other indexes fail and leave the result null.
    HRESULT STDMETHODCALLTYPE GetModuleFileEditor(int index, IOTAEditor** editor) override {
        if (!editor) return E_POINTER;
        *editor = nullptr;
        if (index == 0)
            *editor = Make<SourceEditor>(doc_).detach();
        else if (index == 1 && doc_->hasForm)
            *editor = Make<FormEditor>(FormFileOf(doc_->path)).detach();
        else
            return E_INVALIDARG;
        return S_OK;
    }

  private:
    DocPtr doc_;
};

} // namespace

ComPtr<IOTAEditBuffer> MakeEditBuffer(DocPtr doc) {
    return Make<EditBuffer>(std::move(doc));
}
ComPtr<IOTAEditView> MakeEditView(DocPtr doc) {
    return Make<EditView>(std::move(doc));
}
ComPtr<IOTAModule> MakeModule(DocPtr doc) {
    return Make<Module>(std::move(doc));
}

} // namespace host
