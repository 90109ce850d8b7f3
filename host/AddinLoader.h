// Loads wizard libraries as the IDE does: through their entry point INITWIZARD0001, with the
// services object; unloads them through their termination callback.
#pragma once

#include "IdeServices.h"

#include <string>

namespace host {

class AddinLoader {
  public:
    explicit AddinLoader(IdeServices* services) : services_(services) {}
    ~AddinLoader();

    // Loads one library and reports "addin loaded|refused|failed". A library that fails stays
    // mapped (objects it made may still be held by the IDE) but takes no further part.
    bool Load(const std::string& file);
    bool Loaded() const { return loaded_; }
    // The wizards the library registered.
    std::vector<IOTAWizard*> Wizards() const;
    // Calls the termination callback, releases what the library registered and reports
    // "addin unloaded". The library's code stays mapped until FreeLibrary.
    void Unload();
    // Frees the library; call only once nothing the library made is held any more.
    void FreeLibrary();

  private:
    IdeServices* services_;
    std::string file_;
    UniqueModule module_;
    TWizardTerminateProc terminate_ = nullptr;
    int firstWizard_ = 0, endWizard_ = 0; // indexes registered during loading
    bool loaded_ = false;
};

// Writes one output record: the fields joined by tabs, a line, flushed at once.
void Emit(std::initializer_list<std::string> fields);

} // namespace host
