// The conversion's shared state, defined once, with its two accessors.
#include "cmdline/run_settings.h"
#include "convert/input_files.h"

// Holds shared conversion state and builds input paths from a name table that grows on demand.
InputFileListHead InputFileList;
InputFile* CurrentInputFile = nullptr;
uint32_t TotalInputBytes = 0;
std::vector<WebName> WebNameTable;
uint32_t FileNumber = 0;

uint32_t FilesConverted = 0;
uint32_t BytesConverted = 0;

// Growth may move the entries, leaving pointers from earlier calls dangling.
char* web_name_entry(uint32_t index) {
  if (index >= WebNameTable.size()) WebNameTable.resize(index + 1, WebName{});
  return WebNameTable[index].text;
}

std::string input_path(uint32_t k) {
  std::string path = Settings.root_dir;
  if (!path.empty()) path += '/';
  // Called only so that entry k exists before it is indexed.
  web_name_entry(k);
  path += found_in_folder(k) ? WebNameTable[k].path : std::string(WebNameTable[k].text);
  return path;
}

// An index past the end is false and grows nothing.
bool found_in_folder(uint32_t k) { return k < WebNameTable.size() && !WebNameTable[k].path.empty(); }
