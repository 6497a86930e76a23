// DOS file names: the 11-byte blank-padded form ("NAME    EXT") that names and search patterns
// are compared in, the characters a name may hold, wildcard matching, and which host file
// names a drive shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::pc {

// A name or a pattern in FCB form: 8 name bytes and 3 extension bytes, blank padded, upper case;
// '?' in a pattern matches any byte, the padding blank included.
struct FcbName {
  std::array<char, 11> bytes{};
  bool operator==(const FcbName&) const = default;
  bool wild() const;
  // "NAME.EXT", "NAME" without an extension.
  std::string text() const;
};

// True for bytes DOS accepts in a file name (wildcards excluded).
bool valid_name_byte(std::uint8_t c);

// Converts one path component as a program writes it: made upper case, cut to 8 + 3 (longer
// parts are dropped, as DOS drops them), '*' filling the rest of its field with '?'. False for a
// byte DOS refuses, a second dot or an empty name. "." and ".." are not names: callers handle
// them first.
bool parse_component(std::string_view component, FcbName& out);

// The DOS name of a host file name, or false when the host name is not one DOS could have
// written: every byte valid, 1 to 8 name bytes, at most 3 extension bytes, no wildcards. Case
// does not matter.
bool host_name_to_fcb(std::string_view host_name, FcbName& out);

// Whether a name matches a pattern.
bool fcb_match(const FcbName& pattern, const FcbName& name);

// Character devices that every directory shows: CON, NUL and the rest, with any extension.
enum class DeviceKind { None, Con, Aux, Prn, Nul, Clock, Emm };
DeviceKind device_of(const FcbName& name);

}  // namespace qx::pc
