// The files of a run that must not meet: an input file is never written over
// as the output or the listing, and the listing never over the output.
#include "convert/conflicts.h"

#include <string>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "run/inputs.h"
#include "run/settings.h"

namespace {

// Reports F209 with the FILE line of the input file that `path` names.
void reject_input_file_path(const std::string& path) {
  InputFile* file = find_input_file_path(path);
  if (!file) return;
  fatal_error(209, file->name);
}

// The name as the resolver will find it once one of two such files exists:
// letter case and the kind of separator do not tell files apart.
std::string folded_path(const std::string& path) {
  std::string folded = platform::to_lower(platform::resolve_path(path));
  for (char& c : folded) {
    if (c == '\\') c = '/';
  }
  return folded;
}

// Reports F209 with the listing path in the FILE line when the listing
// would be written over the output, or the output over the listing. Only a
// listing file can conflict: none is written for NOPRINT, the console or
// another device.
void reject_listing_as_output() {
  const std::string& listing = Settings.listing.shown;
  const std::string& output = Settings.output.shown;
  if (Settings.no_print || platform::device_of(listing) != platform::Device::None) return;
  if (listing == output || platform::same_existing_file(listing, output) ||
      folded_path(listing) == folded_path(output))
    fatal_error(209, listing);
}

}  // namespace

void reject_conflicting_files() {
  reject_input_file_path(Settings.listing.shown);
  reject_input_file_path(Settings.output.shown);
  reject_listing_as_output();
}
