#include "TopicCapture.h"
#include "base/Diagnostics.h"
#include "base/Helpers.h"

#include "base/UniqueHandle.h"
#include "ideapi/Query.h"

#include <algorithm>
#include <climits>
#include <emmintrin.h>
#include <memory>
#include <string_view>

namespace brimlore {

namespace {

constexpr int kChunk = kReaderChunkSize;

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
    while (start > 0 && !IsDelimiter(line[start - 1]))
        --start;
    size_t end = start;
    while (end < line.size() && !IsDelimiter(line[end]))
        ++end;
    return line.substr(start, end - start);
}

// Line breaks are CR LF, CR and LF: a break is a CR, or an LF that does not follow a CR. The
// counters take `afterCr`, whether the byte before `p` was a CR.
size_t CountBreaksBytewise(const char* p, size_t n, bool afterCr) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        count += p[i] == '\r' || (p[i] == '\n' && !afterCr);
        afterCr = p[i] == '\r';
    }
    return count;
}

// 0xFF for each of the sixteen bytes at `at` that counts as a break; reads the byte before `at`.
__attribute__((target("sse2"))) inline __m128i Breaks16(const char* at, __m128i cr, __m128i lf) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    __m128i lfAlone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf));
    return _mm_or_si128(_mm_cmpeq_epi8(v, cr), lfAlone);
}

// The same count, sixty-four bytes a step.
__attribute__((target("sse2"))) size_t CountBreaksSse2(const char* p, size_t n, bool afterCr) {
    if (n < 65) return CountBreaksBytewise(p, n, afterCr);
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    // From byte 1 on, the byte before each one lies in `p` itself.
    size_t count = CountBreaksBytewise(p, 1, afterCr), i = 1;
    while (i + 64 <= n) {
        // Byte counters: each lane grows by 2 at most a step, so 127 steps cannot overflow.
        __m128i a = zero, b = zero;
        for (size_t steps = std::min<size_t>((n - i) / 64, 127); steps > 0; --steps, i += 64) {
            a = _mm_sub_epi8(a, Breaks16(p + i, cr, lf));
            b = _mm_sub_epi8(b, Breaks16(p + i + 16, cr, lf));
            a = _mm_sub_epi8(a, Breaks16(p + i + 32, cr, lf));
            b = _mm_sub_epi8(b, Breaks16(p + i + 48, cr, lf));
        }
        __m128i sum = _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero));
        count += _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
    }
    return count + CountBreaksBytewise(p + i, n - i, p[i - 1] == '\r');
}

size_t CountBreaks(const char* p, size_t n, bool afterCr) {
    static const bool sse2 = ::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
    return sse2 ? CountBreaksSse2(p, n, afterCr) : CountBreaksBytewise(p, n, afterCr);
}

// Picks line `number` (from 1) out of a text that arrives in pieces, and keeps only that line's
// bytes, without its line break. The lines before it are only counted.
// A final line break is followed by an empty last line.
class LinePicker {
  public:
    explicit LinePicker(long number) : wanted_(number), complete_(number < 1) {}

    void Add(const char* p, size_t n) {
        if (complete_) return;
        size_t i = line_ < wanted_ ? SkipToWanted(p, n) : 0;
        if (line_ < wanted_) return;
        if (i < n && afterCr_ && p[i] == '\n') ++i; // the rest of the break before the line
        if (i == n) return;
        afterCr_ = false;
        size_t end = i;
        while (end < n && p[end] != '\r' && p[end] != '\n')
            ++end;
        bytes_.append(p + i, end - i);
        complete_ = end < n;
    }
    // After the last piece: whether the text has the line.
    bool Found() const { return wanted_ >= 1 && line_ == wanted_; }
    std::string_view Line() const { return bytes_; }

  private:
    // Counts the breaks in `p` until the wanted line begins; answers where it begins, or `n`.
    // A piece where it does not begin is counted in bulk; the one where it does, byte by byte.
    size_t SkipToWanted(const char* p, size_t n) {
        size_t breaks = CountBreaks(p, n, afterCr_);
        if (static_cast<size_t>(wanted_ - line_) > breaks) {
            line_ += static_cast<long>(breaks);
            if (n > 0) afterCr_ = p[n - 1] == '\r';
            return n;
        }
        for (size_t i = 0; i < n; ++i) {
            bool isBreak = p[i] == '\r' || (p[i] == '\n' && !afterCr_);
            afterCr_ = p[i] == '\r';
            if (isBreak && ++line_ == wanted_) return i + 1;
        }
        return n;
    }

    const long wanted_;
    long line_ = 1;        // the line that the next byte belongs to
    bool afterCr_ = false; // the last byte counted was a CR
    bool complete_;        // nothing more to keep: the line's break was seen, or no such line
    std::string bytes_;
};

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

// The current module's source editor for the file `fileName` (the first source editor when the
// name is empty), or else its last file editor if that is a source editor; empty otherwise.
ComPtr<IOTASourceEditor> SourceEditorFor(IBorlandIDEServices* services, const char* fileName) {
    auto modules = TryQuery<IOTAModuleServices>(services);
    if (!modules) return nullptr;
    ComPtr<IOTAModule> module;
    if (FAILED(modules->GetCurrentModule(module.put())) || !module) return nullptr;
    ComPtr<IOTASourceEditor> source;
    for (int i = 0, n = module->GetModuleFileCount(); i < n; ++i) {
        ComPtr<IOTAEditor> editor;
        if (FAILED(module->GetModuleFileEditor(i, editor.put()))) editor.reset();
        source = TryQuery<IOTASourceEditor>(editor.get());
        if (!source) continue;
        if (!*fileName) break;
        const char* own = source->GetFileName();
        if (CodePageEqualNoCase(own ? own : "", fileName)) break;
    }
    return source;
}

std::string Capture(IBorlandIDEServices* services) {
    auto editors = TryQuery<IOTAEditorServices>(services);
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

    OTAEditPos cursor{0, 0};
    view->GetCursorPos(&cursor);
    // The whole text goes through one piece buffer; only the cursor line is kept.
    LinePicker picker(cursor.Line);
    std::unique_ptr<char[]> piece(new char[kChunk]);
    for (int total = 0;;) {
        int got = std::clamp(reader->GetText(total, piece.get(), kChunk), 0, kChunk);
        picker.Add(piece.get(), static_cast<size_t>(got));
        total += got;
        // Positions are ints: a text that reaches their limit ends there.
        if (got < kChunk || total > INT_MAX - kChunk) break;
    }
    if (!picker.Found()) return {};
    return std::string(WordIn(picker.Line(), cursor.Col - 1L));
}

} // namespace

std::string WordAtColumn(const std::string& line, int position) {
    return std::string(WordIn(line, position));
}

std::string CaptureTopic(IBorlandIDEServices* services) {
    try {
        return Capture(services);
    } catch (...) {
        TraceCaughtException("CaptureTopic");
        return {};
    }
}

} // namespace brimlore
