/*
 * Derives the names of the files a run writes, carrying the shown and the typed spelling side by
 * side until new_file_spelling picks one of them.
 */
#include "run/file_names.h"

#include "platform/platform.h"

void set_default_extension(std::string& name, const char* extension) {
  // The first character never starts an extension (".HTACCESS").
  for (size_t i = name.size(); i-- > 1;) {
    // A dot in a folder name starts no extension: "A.B\C" with "LST" becomes "A.B\C.LST".
    if (name[i] == '\\') break;
    if (name[i] == '.') {
      name.resize(i);
      break;
    }
  }
  name += '.';
  name += extension;
}

void set_default_extension(FileName& name, const char* extension) {
  set_default_extension(name.shown, extension);
  set_default_extension(name.typed, extension);
}

FileName in_folder(const std::string& folder, const FileName& name) {
  if (folder.empty()) return name;
  return {folder + "/" + name.shown, folder + "/" + name.typed};
}

std::string new_file_spelling(const FileName& name) {
  if (name.typed.empty() || platform::path_exists(name.shown)) return name.shown;
  return name.typed;
}
