// The topic of a lookup: the word rule, and capture through the IDE's editor and module services
// (the host's own editors, and small stand-ins where the host cannot show a case).
#include "subsystems/lookup/TopicCapture.h"
#include "host/IdeServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

using namespace host;
using brimlore::CaptureTopic;
using brimlore::WordAtColumn;
using namespace std::string_literals;

namespace {

// The editor's text is read in pieces of 24576 bytes: a piece of exactly that size means more
// may follow.
constexpr int kChunk = 24576;

// ---------------------------------------------------------------------------------------------
// The word rule

TEST(WordAtColumn, FindsTheWordAroundTheCursor) {
    // Each expected word fits one rule: with n characters left of the cursor, the word starts
    // after the last delimiter among those n and runs to the next delimiter. Column 7 of "
    // Foo.Bar(x)" has "  Foo." on its left, so the word starts after the dot and is "Bar"; column
    // 6 has "  Foo", so it is "Foo".
    struct Case {
        std::string line;
        int column; // of the cursor; the position left of it is column - 1
        std::string word;
    } cases[] = {
        {"  Foo.Bar(x)", 8, "Bar"},
        {"  Foo.Bar(x)", 7, "Bar"}, // just right of the dot
        {"  Foo.Bar(x)", 6, "Foo"}, // just left of the dot: nothing right of the cursor counts
        {"  Foo.Bar(x)", 10, "Bar"},
        {"  Foo.Bar(x)", 11, "x"},
        {"  Foo.Bar(x)", 1, ""},  // the first character is a blank
        {"  Foo.Bar(x)", 13, ""}, // just beyond the end, after ")"
        {"  Foo.Bar(x)", 30, ""},
        {"Foo.Bar", 1, "Foo"},
        {"Foo.Bar", 8, "Bar"},
        {"Foo Bar", 40, "Bar"}, // beyond the end: from the last character
        {"Foo Bar ", 40, ""},
        {"a+b[i]", 1, "a+b[i]"},
        {"a+b[i]", 4, "a+b[i]"},
        {"a+b[i]", 7, "a+b[i]"},
        {"a+b[i]", 50, "a+b[i]"},
        {"\tFoo", 1, "\tFoo"}, // a tab is one position and part of the word
        {"\tFoo", 2, "\tFoo"},
        {"\tFoo", 5, "\tFoo"},
        {"\tFoo", 9, "\tFoo"},
        {"", 1, ""},
        {"", 5, ""},
        {"x", 1, "x"},
        {"x", 2, "x"},
        {" ", 2, ""},
    };
    // WordAtColumn takes the number of characters left of the cursor, hence one less than the
    // editor's column, which starts at 1.
    for (const Case& c : cases)
        EXPECT_EQ(WordAtColumn(c.line, c.column - 1), c.word)
            << '"' << c.line << "\" at column " << c.column;
}

TEST(WordAtColumn, ExactlyEightCharactersEndAWord) {
    // The s suffix matters: a range-for over a plain literal would also visit its closing NUL,
    // which is part of a word and would fail as a delimiter.
    for (char d : " .,;()=:"s) {
        std::string line = "ab"s + d + "cd";
        EXPECT_EQ(WordAtColumn(line, 1), "ab") << d;
        // Position 2 stands right after "ab" and still belongs to it; position 3 has the delimiter
        // on its left and so belongs to "cd".
        EXPECT_EQ(WordAtColumn(line, 2), "ab") << d;
        EXPECT_EQ(WordAtColumn(line, 3), "cd") << d;
        EXPECT_EQ(WordAtColumn(line, 5), "cd") << d;
    }
    for (char other : "\t[]+-*/^@#$&'\"{}<>!?|~\\_"s) {
        std::string line = "ab"s + other + "cd";
        EXPECT_EQ(WordAtColumn(line, 1), line) << other;
        EXPECT_EQ(WordAtColumn(line, 5), line) << other;
    }
}

TEST(WordAtColumn, KeepsNulBytesAndEveryByteValue) {
    // The std::string literal keeps what follows the NUL; through a plain C string the line would
    // end at "x := Fo".
    const std::string line = "x := Fo\0o\x80\xff;"s;
    // Seven characters, "x := Fo", lie left of the cursor, the last blank among them at index 4.
    // The word therefore runs from index 5 through the NUL and the two high bytes up to the ";".
    EXPECT_EQ(WordAtColumn(line, 7), "Fo\0o\x80\xff"s);
    EXPECT_EQ(WordAtColumn(line, 100), "");
    EXPECT_EQ(WordAtColumn("\0\0"s, 1), "\0\0"s);
}

TEST(WordAtColumn, APositionBelowZeroCountsAsColumnOne) {
    EXPECT_EQ(WordAtColumn("Foo.Bar", -1), "Foo");
    // The lowest value of a 16-bit SHORT, the type in which the capture tests below give a column.
    EXPECT_EQ(WordAtColumn("Foo.Bar", -32768), "Foo");
    EXPECT_EQ(WordAtColumn(" Foo", -1), "");
}

// ---------------------------------------------------------------------------------------------
// Capture through the host's editors

std::string TempFolder() {
    // GetTempPathA ends its path with a backslash, so callers append a file name directly.
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    return temp;
}

// A text of exactly `size` bytes whose last line is `lastLine`; `lines` answers its line count.
std::string TextOfSize(size_t size, const std::string& lastLine, long* lines) {
    // The filler lines are 34 bytes long, so after the loop fewer than 34 bytes remain to pad.
    // With a last line of 40 bytes and a size of 24576, 721 fillers fit and 8 bytes remain: six
    // slashes and a CR LF.
    const std::string filler = "    Inc(Count, Items[I].Weight);\r\n";
    std::string text = "unit Filler;\r\n";
    while (text.size() + filler.size() + lastLine.size() <= size)
        text += filler;
    // The subtraction is unsigned: `size` must be at least the 14 bytes of the first line plus the
    // last line, or `rest` wraps to a huge number. A rest of 1 has no room for CR LF and becomes a
    // lone LF. Each break added here holds exactly one LF, which is why counting LFs gives the
    // line number of the last line.
    size_t rest = size - text.size() - lastLine.size();
    if (rest == 1)
        text += "\n";
    else if (rest >= 2)
        text += std::string(rest - 2, '/') + "\r\n";
    text += lastLine;
    *lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    return text;
}

// Gives each test its own IdeServices, opens real files in it and captures from whichever editor
// is in front. Tests steer the capture by setting the cursor and selection on the Document that
// Open returns.
class HostCapture : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has ended the test early, so scratch files do not pile up. A name
    // written several times in one test is listed several times; the later deletes fail and their
    // result is ignored.
    void TearDown() override {
        services_->Shutdown();
        for (const std::string& f : files_)
            ::DeleteFileA(f.c_str());
    }

    // A scratch file of the temp folder with `text` in it; removed after the test.
    std::string Write(const std::string& name, const std::string& text) {
        // The process id keeps test programs running side by side apart; within one process, the
        // same name overwrites the earlier file.
        std::string path =
            TempFolder() + "brimlore-topic-" + std::to_string(::GetCurrentProcessId()) + "-" + name;
        // Binary mode keeps the line breaks byte for byte, which the CR and LF tests depend on.
        // The temporary stream closes at the end of this statement, so the file is complete before
        // an editor opens it.
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }
    // Opens a unit with `text` as the front-most editor.
    std::shared_ptr<Document> Open(const std::string& text, const std::string& name = "Unit.pas") {
        std::string path = Write(name, text);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(services_->Editors().Open(path));
        return services_->Editors().Front();
    }
    std::string Topic() { return CaptureTopic(services_.get()); }

    ComPtr<IdeServices> services_ = Make<IdeServices>(MakeStandardMenu());
    std::vector<std::string> files_;
};

TEST_F(HostCapture, ASelectionComesBackExactlyAsTheEditorHoldsIt) {
    struct Case {
        std::string text;
        std::string selected; // found in the text; the cursor stands on another word
    } cases[] = {
        {"unit U;\r\n  Alpha \r\n Beta  end;\r\n", " Alpha \r\n Beta  "},
        {"const S = 'a\0b';\r\n"s, "'a\0b'"s},
        {"  Foo.Bar(x)\r\n", "."}, // a delimiter alone is still the selection
        {"\0\0\0"s, "\0\0"s},
    };
    for (const Case& c : cases) {
        auto doc = Open(c.text);
        // Offsets count from 0 and selEnd is one past the last selected byte. In "  Foo.Bar(x)"
        // the "." gives 5 and 6.
        doc->selStart = c.text.find(c.selected);
        ASSERT_NE(doc->selStart, std::string::npos);
        doc->selEnd = doc->selStart + c.selected.size();
        // The column comes first, then the line. Column 3 of "  Foo.Bar(x)" would give "Foo", so
        // getting "." back shows that the selection wins over the word.
        doc->cursor = {3, 1};
        EXPECT_EQ(Topic(), c.selected);
    }
}

TEST_F(HostCapture, AMegabyteSelectionComesBackWhole) {
    std::string text;
    // The shifted term changes the pattern every 512 bytes: bytes 24576 apart differ by 48 (modulo
    // 256), so a piece of that size read twice or left out would not compare equal.
    for (unsigned i = 0; text.size() < (1u << 20) + 10; ++i)
        text += char(i * 131 + (i >> 9));
    auto doc = Open(text);
    doc->selStart = 3;
    // The selection starts 3 bytes into the text and stops 7 bytes before its end, so returning
    // the whole text would fail too.
    doc->selEnd = 3 + (1u << 20);
    std::string topic = Topic();
    ASSERT_EQ(topic.size(), 1u << 20);
    // A plain comparison, so that a failure does not print two megabyte strings.
    EXPECT_TRUE(topic == text.substr(3, 1u << 20));
}

TEST_F(HostCapture, NoOpenEditorGivesEmpty) {
    EXPECT_EQ(Topic(), "");
    auto doc = Open("Word");
    doc->cursor = {2, 1};
    EXPECT_EQ(Topic(), "Word");
    // With the only editor closed, a topic remembered from the call before would show up here.
    services_->Editors().CloseFront();
    EXPECT_EQ(Topic(), "");
}

TEST_F(HostCapture, TheWordAtTheCursorOfTheFrontEditor) {
    // Stays open behind the front editor; "Hidden" as an answer would mean that the wrong editor
    // was read.
    Open("Hidden");
    auto doc = Open("unit Shapes;\r\n\r\ninterface\r\n  TCircle = class(TShape)\r\n", "Front.pas");
    // Columns and lines differ at the low end: a column below 1 is taken as 1, but a line below 1
    // gives an empty topic. 32767 is the largest column a SHORT can hold.
    struct Case {
        LONG line;
        SHORT col;
        const char* word;
    } cases[] = {
        {1, 1, "unit"},       {1, 5, "unit"},
        {1, 6, "Shapes"},     {1, 12, "Shapes"},
        {1, 13, ""}, // after the ";" that ends the line
        {2, 1, ""},           {3, 100, "interface"},
        {3, 0, "interface"}, // a column below 1 counts as column 1
        {3, -7, "interface"}, {4, 1, ""},
        {4, 18, "class"},     {4, 22, "TShape"},
        {4, 32767, ""},       {5, 1, ""}, // the empty line after the final line break
        {6, 1, ""},                       // beyond the text
        {1000000, 1, ""},     {0, 1, ""},
        {-1, 1, ""},
    };
    for (const Case& c : cases) {
        doc->cursor = {c.col, c.line};
        EXPECT_EQ(Topic(), c.word) << "line " << c.line << ", column " << c.col;
    }
}

TEST_F(HostCapture, ReadsTheWholeTextThroughTheReader) {
    const std::string lastLine = "  FinalWordThatStraddlesAChunkBoundary42";
    // Sizes around the reader's piece size, some with the word across a piece boundary.
    for (size_t size : {size_t(kChunk - 1), size_t(kChunk), size_t(kChunk + 1), size_t(kChunk + 20),
                        size_t(3 * kChunk), size_t(3 * kChunk + 7)}) {
        long lines = 0;
        std::string text = TextOfSize(size, lastLine, &lines);
        ASSERT_EQ(text.size(), size);
        auto doc = Open(text);
        // Just behind the last character. The casts are needed because braces do not allow a
        // narrowing conversion from size_t.
        doc->cursor = {SHORT(lastLine.size() + 1), lines};
        EXPECT_EQ(Topic(), lastLine.substr(2)) << size << " bytes";
        doc->cursor = {10, lines};
        EXPECT_EQ(Topic(), lastLine.substr(2)) << size << " bytes";
        // One line past the end must give nothing; a reader that lost count of the breaks could
        // still find a word here.
        doc->cursor = {1, lines + 1};
        EXPECT_EQ(Topic(), "") << size << " bytes";
        services_->Editors().CloseFront();
    }
}

TEST_F(HostCapture, AUnitWithAFormFindsItsSourceEditor) {
    // Written first, so that the form file already lies beside the unit of the same base name when
    // that is opened.
    Write("Form.dfm", "object Form1: TForm1\r\nend\r\n");
    auto doc = Open("unit Form;\r\nprocedure TForm1.Button1Click;\r\n", "Form.pas");
    ASSERT_TRUE(doc->hasForm); // the module lists the form editor after the source editor
    // Column 17 has "procedure TForm1" on its left and gives "TForm1"; at column 18 the dot is on
    // the left too, and the word after it counts.
    doc->cursor = {17, 2};
    EXPECT_EQ(Topic(), "TForm1");
    doc->cursor = {18, 2};
    EXPECT_EQ(Topic(), "Button1Click");
}

TEST_F(HostCapture, LinesEndAtCrLfCrOrLf) {
    struct Case {
        std::string text;
        LONG line;
        const char* word;
    } cases[] = {
        {"one\r\ntwo\r\nthree", 3, "three"},
        {"one\ntwo\nthree", 3, "three"},
        {"one\rtwo\rthree", 3, "three"},
        {"one\rtwo\nthree\r\nfour", 4, "four"},
        {"one\n\rtwo", 2, ""},
        {"one\n\rtwo", 3, "two"}, // LF, then CR: two breaks
        {"one\r\r\ntwo", 2, ""},
        {"one\r\r\ntwo", 3, "two"},
        {"one\r", 2, ""},
        {"one\r", 3, ""},
        {"one\n", 1, "one"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        auto doc = Open(c.text);
        doc->cursor = {2, c.line};
        // PrintToString shows the CR and LF characters as escapes, so a failing case can be told
        // from the others.
        EXPECT_EQ(Topic(), c.word) << testing::PrintToString(c.text) << " line " << c.line;
        services_->Editors().CloseFront();
    }
}

// Lines split the plain way, as a reference for long texts.
std::vector<std::string> SplitLines(const std::string& text) {
    // Starting with one empty line makes an empty text one line long, and a text that ends in a
    // break gets an empty last line: "one\r" gives "one" and "".
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            lines.back() += text[i];
            continue;
        }
        // Steps over the LF of a CR LF so that the pair adds one line, not two.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.emplace_back();
    }
    return lines;
}

TEST_F(HostCapture, EveryLineOfALongTextWithMixedLineBreaks) {
    // Short lines, empty ones among them, with breaks of every kind and sequences such as
    // CR CR LF and LF CR, so that breaks fall on every kind of piece boundary.
    std::string text;
    const char* breaks[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\n\n"};
    for (unsigned i = 0; text.size() < 3 * kChunk + 5000; ++i) {
        // One line in five stays empty. Since 7 leaves 1 modulo 6, the break kinds come in turn,
        // and i / 11 shifts that turn every 11 lines, which varies the neighbours of each kind.
        if (i % 5 != 3) text += "w" + std::to_string(i % 97);
        text += breaks[(i * 7 + i / 11) % 6];
    }
    // A CR LF across the first piece boundary, a lone CR just before the second.
    text.replace(kChunk - 4, 9, "\nAB\r\nCDE\n");
    // Both replacements put in as many bytes as they take out, so no offset moves. Here the CR is
    // the last byte of the second piece and "IJ" opens the third: the break must count once
    // although no LF follows.
    text.replace(2 * kChunk - 4, 7, "\nGH\rIJ\n");
    // The CR is at offset 24575 and its LF at 24576, in the next piece. Code that judged each
    // piece by itself would count two breaks and be one line off from there on.
    ASSERT_EQ(text.substr(kChunk - 1, 2), "\r\n");
    const auto lines = SplitLines(text);
    auto doc = Open(text);
    for (size_t l = 0; l < lines.size(); ++l) {
        doc->cursor = {2, LONG(l + 1)};
        // Position 1 is the cursor's column 2. The expected word comes from the rule tested above,
        // so only the line splitting is at stake. ASSERT stops at the first wrong line, as one
        // miscounted break would spoil those after it.
        ASSERT_EQ(Topic(), WordAtColumn(lines[l], 1)) << "line " << l + 1;
    }
    doc->cursor = {1, LONG(lines.size() + 1)};
    EXPECT_EQ(Topic(), "");
    // Checks the test data itself: unless these words are whole lines, the loop above did not
    // cover the boundaries as intended.
    for (const char* word : {"AB", "CDE", "GH", "IJ"}) // the lines around the boundaries
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(word)), lines.end()) << word;
}

// ---------------------------------------------------------------------------------------------
// Capture through stand-ins: module walks, readers and services the host does not offer

using Calls = std::vector<std::pair<int, int>>; // (position, count) of each reader request

// Serves a fixed text by absolute position and keeps no place of its own, so one instance can be
// handed out repeatedly. The call log belongs to the test and must live as long as GetText may be
// called; null turns logging off.
class FakeReader final : public ComObject<IOTAEditReader> {
  public:
    FakeReader(std::string text, int most, Calls* calls)
        : text_(std::move(text)), most_(most), calls_(calls) {}
    int STDMETHODCALLTYPE GetText(int position, char* buffer, int count) override {
        // Logged before the range check, so that a request at or beyond the end of the text is
        // recorded as well.
        if (calls_) calls_->emplace_back(position, count);
        if (position < 0 || size_t(position) >= text_.size()) return 0;
        // The smallest of the request, the reader's limit and what is left. A limit of 8 on the 12
        // bytes of "First\nSecond" answers 8, although 4 more remain.
        int n = std::min({count, most_, int(text_.size() - position)});
        std::memcpy(buffer, text_.data() + position, n);
        return n;
    }

  private:
    std::string text_;
    int most_; // the largest answer this reader gives
    Calls* calls_;
};

class FakeSource final : public ComObject<IOTASourceEditor> {
  public:
    FakeSource(std::string name, ComPtr<IOTAEditReader> reader)
        : name_(std::move(name)), reader_(std::move(reader)) {}
    const char* STDMETHODCALLTYPE GetFileName() override { return name_.c_str(); }
    // The copy takes a reference of its own and detach hands it to the caller, so reader_ stays
    // valid for later calls. A source built with a null reader fails here with E_FAIL.
    HRESULT STDMETHODCALLTYPE CreateReader(IOTAEditReader** reader) override {
        *reader = ComPtr<IOTAEditReader>(reader_).detach();
        return *reader ? S_OK : E_FAIL;
    }

  private:
    std::string name_;
    ComPtr<IOTAEditReader> reader_;
};

// Implements the general editor interface but not the source one, so a module can hold an entry
// that has a file name and no text to read.
class FakeForm final : public ComObject<IOTAEditor> {
  public:
    explicit FakeForm(std::string name) : name_(std::move(name)) {}
    const char* STDMETHODCALLTYPE GetFileName() override { return name_.c_str(); }

  private:
    std::string name_;
};

class FakeModule final : public ComObject<IOTAModule> {
  public:
    std::vector<ComPtr<IOTAEditor>> editors;
    int STDMETHODCALLTYPE GetModuleFileCount() override { return int(editors.size()); }
    // at() throws for an index outside the list, so a walk that runs past GetModuleFileCount shows
    // up as a failure.
    HRESULT STDMETHODCALLTYPE GetModuleFileEditor(int index, IOTAEditor** editor) override {
        *editor = ComPtr<IOTAEditor>(editors.at(index)).detach();
        return S_OK;
    }
};

// One object plays both the view and its selection block. The block is there even when nothing is
// selected, so a caller has to go by its size to tell.
class FakeView final : public ComObject<IOTAEditView, IOTAEditBlock> {
  public:
    OTAEditPos cursor{2, 1};
    std::string selection;
    HRESULT STDMETHODCALLTYPE GetBlock(IOTAEditBlock** block) override {
        // The caller releases the block as an object of its own, which this reference balances.
        AddRef();
        *block = this;
        return S_OK;
    }
    void STDMETHODCALLTYPE GetCursorPos(OTAEditPos* pos) override { *pos = cursor; }
    int STDMETHODCALLTYPE GetSize() override { return int(selection.size()); }
    int STDMETHODCALLTYPE GetText(char* buffer, int count) override {
        int n = std::min(count, GetSize());
        std::memcpy(buffer, selection.data(), n);
        return n;
    }
};

class FakeBuffer final : public ComObject<IOTAEditBuffer> {
  public:
    // Not owned: the tests point it at literals, or set it to null for a front file whose name is
    // nil.
    const char* name = "";
    ComPtr<FakeView> view = Make<FakeView>();
    const char* STDMETHODCALLTYPE GetFileName() override { return name; }
    HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** out) override {
        *out = ComPtr<IOTAEditView>(ComPtr<FakeView>(view)).detach();
        // S_FALSE counts as success for SUCCEEDED, so a caller that checks only the result would
        // go on with a null view.
        return *out ? S_OK : S_FALSE;
    }
};

// A whole IDE by default, apart from having no editors in its module. The members are public so
// that a test can switch off a service or reset the buffer, view or module and see how capture
// copes.
class FakeServices final
    : public ComObject<IBorlandIDEServices, IOTAEditorServices, IOTAModuleServices> {
  public:
    bool editorServices = true, moduleServices = true;
    ComPtr<FakeBuffer> buffer = Make<FakeBuffer>();
    ComPtr<FakeModule> module = Make<FakeModule>();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // A service switched off answers as COM requires for an unknown interface: a null pointer
        // and E_NOINTERFACE. Other requests go on to the base class.
        if ((riid == IID_IOTAEditorServices && !editorServices) ||
            (riid == IID_IOTAModuleServices && !moduleServices)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE GetTopBuffer(IOTAEditBuffer** out) override {
        *out = ComPtr<IOTAEditBuffer>(ComPtr<FakeBuffer>(buffer)).detach();
        return *out ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** out) override {
        // Without a buffer the comma expression first clears the caller's pointer, then yields
        // S_FALSE.
        return buffer ? buffer->GetTopView(out) : (*out = nullptr, S_FALSE);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentModule(IOTAModule** out) override {
        *out = ComPtr<IOTAModule>(ComPtr<FakeModule>(module)).detach();
        return *out ? S_OK : S_FALSE;
    }

    // Editors are listed in the order they are added, which is what the first, last and matching
    // choices in the walk depend on. By default the reader can fill a whole piece.
    void AddSource(const std::string& name, const std::string& text, Calls* calls = nullptr,
                   int most = kChunk) {
        module->editors.push_back(Make<FakeSource>(name, Make<FakeReader>(text, most, calls)));
    }
    void AddForm(const std::string& name) { module->editors.push_back(Make<FakeForm>(name)); }
};

TEST(ModuleWalk, UsesTheSourceEditorOfTheFrontFile) {
    // Each text is one distinct word under the default cursor, so the captured topic tells which
    // editor was read.
    struct Editor {
        bool source;
        const char* name;
        const char* text;
    };
    struct Case {
        const char* label;
        const char* bufferName;
        std::vector<Editor> editors;
        const char* topic;
    } cases[] = {
        {"the same name, other letter case",
         "C:\\Src\\Unit1.pas",
         {{true, "C:\\Src\\Other.pas", "Alpha"},
          {true, "c:\\src\\UNIT1.PAS", "Beta"},
          {true, "C:\\Src\\Third.pas", "Gamma"}},
         "Beta"},
        {"form editors are passed over, even under the same name",
         "C:\\Src\\Unit1.pas",
         {{false, "C:\\Src\\Unit1.pas", ""},
          {true, "C:\\Src\\Unit1.pas", "Beta"},
          {false, "C:\\Src\\Unit1.dfm", ""}},
         "Beta"},
        {"no match: the last file editor",
         "C:\\Src\\Unit1.pas",
         {{true, "C:\\Src\\Other.pas", "Alpha"}, {true, "C:\\Src\\Third.pas", "Gamma"}},
         "Gamma"},
        {"no match and the last is a form",
         "C:\\Src\\Unit1.pas",
         {{true, "C:\\Src\\Other.pas", "Alpha"}, {false, "C:\\Src\\Other.dfm", ""}},
         ""},
        {"a front file without a name: the first source editor",
         "",
         {{false, "C:\\Src\\A.dfm", ""},
          {true, "C:\\Src\\A.pas", "Alpha"},
          {true, "C:\\Src\\B.pas", "Beta"}},
         "Alpha"},
        {"a front file whose name is nil: the first source editor",
         nullptr,
         {{true, "C:\\Src\\A.pas", "Alpha"}, {true, "C:\\Src\\B.pas", "Beta"}},
         "Alpha"},
        {"a module without file editors", "C:\\Src\\Unit1.pas", {}, ""},
    };
    for (const Case& c : cases) {
        auto ide = Make<FakeServices>();
        ide->buffer->name = c.bufferName;
        for (const Editor& e : c.editors)
            e.source ? ide->AddSource(e.name, e.text) : ide->AddForm(e.name);
        EXPECT_EQ(CaptureTopic(ide.get()), c.topic) << c.label;
    }
}

TEST(ModuleWalk, RequestsTheTextInPiecesUntilAShortOne) {
    // With 2 * 24576 + 100 bytes the third request brings only 100 and ends the reading. A text of
    // exactly 24576 bytes takes a second request, which brings none.
    struct Case {
        size_t size; // of the text
        int most;    // the reader's largest answer
        Calls calls;
    } cases[] = {
        {0, kChunk, {{0, kChunk}}},
        {100, kChunk, {{0, kChunk}}},
        {kChunk, kChunk, {{0, kChunk}, {kChunk, kChunk}}},
        {2 * kChunk + 100, kChunk, {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, kChunk}}},
        {2 * kChunk, 1000, {{0, kChunk}}}, // a short answer ends the text
        {2 * kChunk, kChunk - 1, {{0, kChunk}}},
    };
    for (const Case& c : cases) {
        auto ide = Make<FakeServices>();
        Calls calls;
        // The empty name matches the buffer's default name, a front file without a name, so the
        // first source editor is used.
        ide->AddSource("", std::string(c.size, 'w'), &calls, c.most);
        // The topic does not matter here, only the requests it caused.
        CaptureTopic(ide.get());
        EXPECT_EQ(calls, c.calls) << c.size << " bytes";
    }

    // What a short answer left unread is not part of the text.
    auto ide = Make<FakeServices>();
    ide->AddSource("", "First\nSecond", nullptr, 8);
    ide->buffer->view->cursor = {2, 2};
    EXPECT_EQ(CaptureTopic(ide.get()), "Se");
}

TEST(ModuleWalk, WhatIsMissingGivesEmpty) {
    struct Case {
        const char* label;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*breakIt)(FakeServices&);
    } cases[] = {
        {"no editor services", [](FakeServices& s) { s.editorServices = false; }},
        {"no top buffer", [](FakeServices& s) { s.buffer.reset(); }},
        {"a buffer without a view", [](FakeServices& s) { s.buffer->view.reset(); }},
        {"no module services", [](FakeServices& s) { s.moduleServices = false; }},
        {"no current module", [](FakeServices& s) { s.module.reset(); }},
        {"a source editor without a reader",
         [](FakeServices& s) { s.module->editors[0] = Make<FakeSource>("", nullptr); }},
    };
    for (const Case& c : cases) {
        auto ide = Make<FakeServices>();
        ide->AddSource("", "Word");
        // Shows that the setup works before one part is taken away, so the empty topic afterwards
        // comes from that part alone.
        ASSERT_EQ(CaptureTopic(ide.get()), "Word"); // whole, it captures
        c.breakIt(*ide.get());
        EXPECT_EQ(CaptureTopic(ide.get()), "") << c.label;
    }
    EXPECT_EQ(CaptureTopic(nullptr), "");
}

TEST(ModuleWalk, ASelectionNeedsNoModule) {
    auto ide = Make<FakeServices>();
    // Without module services the text cannot be reached, so the topic can only have come from the
    // view's block. Its blanks and line break must survive untrimmed.
    ide->moduleServices = false;
    ide->buffer->view->selection = " two\r\nwords ";
    EXPECT_EQ(CaptureTopic(ide.get()), " two\r\nwords ");
}

} // namespace
