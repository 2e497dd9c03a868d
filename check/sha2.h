// SHA-256, SHA-384 and SHA-512, for the integrity digests a page names,
// and the base64 those digests are written in.
#pragma once

#include <string>
#include <string_view>

namespace sha2 {

enum class Algorithm { Sha256, Sha384, Sha512 };

/// The digest of `data` (32, 48 or 64 bytes).
std::string digest(Algorithm algorithm, std::string_view data);

/// `bytes` in base64 with padding (the alphabet of RFC 4648 section 4).
std::string base64(std::string_view bytes);

}  // namespace sha2
