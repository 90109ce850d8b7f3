#include "TopicCapture.h"

#include "../core/UniqueHandle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace brimlore {

namespace {

// The IDE's reader hands out a source editor's text in pieces of this size; a shorter piece is
// the last one.
constexpr int kChunk = 24576;

bool IsDelimiter(char c) {
    switch (c) {
    case ' ':
    case '.':
    case ',':
    case ';':
    case '(':
    case ')':
    case '=':
    case ':':
        return true;
    default:
        return false;
    }
}

std::string_view WordIn(std::string_view line, long position) {
    // Only the characters at positions 1 .. position (those left of the cursor) decide the start.
    size_t start = position <= 0 ? 0 : std::min(static_cast<size_t>(position), line.size());
    while (start > 0 && !IsDelimiter(line[start - 1])) --start;
    size_t end = start;
    while (end < line.size() && !IsDelimiter(line[end])) ++end;
    return line.substr(start, end - start);
}

// Index of the first CR or LF at or after `from`, or `text.size()`. Looks at four bytes at a time
// (units run to megabytes and are read on every key press).
size_t NextBreak(std::string_view text, size_t from) {
    const char* p = text.data();
    const size_t size = text.size();
    size_t i = from;
    for (; i + 4 <= size; i += 4) {
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        const uint32_t lf = word ^ 0x0A0A0A0Au, cr = word ^ 0x0D0D0D0Du;
        // A byte of `lf` or `cr` is zero exactly where the word holds LF or CR.
        if ((((lf - 0x01010101u) & ~lf) | ((cr - 0x01010101u) & ~cr)) & 0x80808080u) break;
    }
    for (; i < size; ++i)
        if (p[i] == '\n' || p[i] == '\r') return i;
    return size;
}

// Line `number` (from 1) of `text` split at CR LF, CR or LF, without its line break; false when
// the text has fewer lines. A final line break is followed by an empty last line.
bool FindLine(std::string_view text, long number, std::string_view& line) {
    if (number < 1) return false;
    size_t begin = 0;
    for (long n = 1; n < number; ++n) {
        size_t brk = NextBreak(text, begin);
        if (brk == text.size()) return false;
        begin = brk + 1;
        if (text[brk] == '\r' && begin < text.size() && text[begin] == '\n') ++begin;
    }
    line = text.substr(begin, NextBreak(text, begin) - begin);
    return true;
}

// A source editor's whole text, read through its reader into one buffer that doubles as needed.
class SourceText {
  public:
    explicit SourceText(IOTAEditReader* reader) {
        for (;;) {
            if (capacity_ - size_ < static_cast<size_t>(kChunk)) Grow();
            int got = reader->GetText(static_cast<int>(size_), data_.get() + size_, kChunk);
            got = std::clamp(got, 0, kChunk);
            size_ += got;
            // Positions are ints: a text that reached their limit ends here.
            if (got < kChunk || size_ > static_cast<size_t>(INT_MAX - kChunk)) break;
        }
    }
    std::string_view View() const { return {data_.get(), size_}; }

  private:
    void Grow() {
        size_t capacity = std::max<size_t>(capacity_ * 2, 4 * kChunk);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// An interface of `object`; empty when it is refused.
template <typename T> ComPtr<T> Query(IUnknown* object, const GUID& iid) {
    ComPtr<T> out;
    if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put()))))
        out.reset();
    return out;
}

// The view's selected text; false when it has no selection.
bool SelectedText(IOTAEditView* view, std::string& text) {
    ComPtr<IOTAEditBlock> block;
    if (FAILED(view->GetBlock(block.put())) || !block) return false;
    int size = block->GetSize();
    if (size <= 0) return false;
    text.assign(static_cast<size_t>(size), '\0');
    text.resize(std::clamp(block->GetText(text.data(), size), 0, size));
    return true;
}

// The current module's source editor for the file `fileName` (any source editor when the name is
// empty), or else its last file editor if that is a source editor; empty otherwise.
ComPtr<IOTASourceEditor> SourceEditorFor(IBorlandIDEServices* services, const char* fileName) {
    auto modules = Query<IOTAModuleServices>(services, IID_IOTAModuleServices);
    if (!modules) return nullptr;
    ComPtr<IOTAModule> module;
    if (FAILED(modules->GetCurrentModule(module.put())) || !module) return nullptr;
    ComPtr<IOTASourceEditor> source;
    for (int i = 0, n = module->GetModuleFileCount(); i < n; ++i) {
        ComPtr<IOTAEditor> editor;
        if (FAILED(module->GetModuleFileEditor(i, editor.put()))) editor.reset();
        source = Query<IOTASourceEditor>(editor.get(), IID_IOTASourceEditor);
        if (!source) continue;
        if (!*fileName) break;
        const char* own = source->GetFileName();
        if (::lstrcmpiA(own ? own : "", fileName) == 0) break;
    }
    return source;
}

std::string Capture(IBorlandIDEServices* services) {
    auto editors = Query<IOTAEditorServices>(services, IID_IOTAEditorServices);
    if (!editors) return {};
    ComPtr<IOTAEditBuffer> buffer;
    if (FAILED(editors->GetTopBuffer(buffer.put())) || !buffer) return {};
    ComPtr<IOTAEditView> view;
    if (FAILED(buffer->GetTopView(view.put())) || !view) return {};

    std::string topic;
    if (SelectedText(view.get(), topic)) return topic;

    const char* fileName = buffer->GetFileName();
    auto source = SourceEditorFor(services, fileName ? fileName : "");
    if (!source) return {};
    ComPtr<IOTAEditReader> reader;
    if (FAILED(source->CreateReader(reader.put())) || !reader) return {}; // a text without lines
    SourceText text(reader.get());

    OTAEditPos cursor{0, 0};
    view->GetCursorPos(&cursor);
    std::string_view line;
    if (!FindLine(text.View(), cursor.Line, line)) return {};
    return std::string(WordIn(line, cursor.Col - 1L));
}

} // namespace

std::string WordAtColumn(const std::string& line, int position) {
    return std::string(WordIn(line, position));
}

std::string CaptureTopic(IBorlandIDEServices* services) {
    try {
        return Capture(services);
    } catch (...) {
        return {};
    }
}

} // namespace brimlore
