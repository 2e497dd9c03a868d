#include "run/file_names.h"

#include "platform/platform.h"

void set_default_extension(std::string& name, const char* extension) {
  // The first character never starts an extension (".HTACCESS").
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '\\') break;
    if (name[i] == '.') {
      name.resize(i);
      break;
    }
  }
  name += '.';
  name += extension;
}

std::string new_file_spelling(const std::string& shown, const std::string& typed) {
  if (typed.empty() || platform::path_exists(shown)) return shown;
  return typed;
}
