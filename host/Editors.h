// The IDE's open source files: edit buffers with a view, cursor and selection, and a module per
// file with its file editors, as the editor and module services hand them to add-ins.
#pragma once

#include "ideapi/ComObject.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

using ideapi::ComObject;
using ideapi::Make;

struct Document {
    std::string path;
    std::string text;                // the buffer's bytes as the file holds them
    OTAEditPos cursor{1, 1};         // may stand beyond the end of its line
    size_t selStart = 0, selEnd = 0; // selected bytes [selStart, selEnd)
    bool hasForm = false;            // a form file (.dfm) belongs to the unit
    bool modified = false;           // changed in the editor since it was opened
    unsigned serial = 0;             // order of opening, from 1; never reused in a run
};

// Byte offset of (line, col), both from 1, clamped to the line's end and the text's end.
size_t OffsetOf(const std::string& text, long line, long col);

class EditorSet {
  public:
    // Opens FILE as the front-most editor; false when it cannot be read.
    bool Open(const std::string& path);
    // The front-most document, or nullptr when no editor is open.
    std::shared_ptr<Document> Front() const { return docs_.empty() ? nullptr : docs_.back(); }
    bool CloseFront();
    // Writes the document's text to its file and clears its modified mark; false when the file
    // cannot be written whole.
    static bool Save(Document& doc);
    // Makes an open document the front-most one; false when it is not open.
    bool BringToFront(const std::shared_ptr<Document>& doc);
    // Every open document, front-most last.
    const std::vector<std::shared_ptr<Document>>& All() const { return docs_; }
    // Every open document in the order it was opened, as the editor's tabs show them.
    std::vector<std::shared_ptr<Document>> InOpenOrder() const;

  private:
    std::vector<std::shared_ptr<Document>> docs_; // back is the front-most
    unsigned opened_ = 0;
};

ComPtr<IOTAEditBuffer> MakeEditBuffer(std::shared_ptr<Document> doc);
ComPtr<IOTAEditView> MakeEditView(std::shared_ptr<Document> doc);
ComPtr<IOTAModule> MakeModule(std::shared_ptr<Document> doc);

} // namespace host
