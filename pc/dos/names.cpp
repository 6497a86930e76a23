// DOS names and patterns in FCB form.
#include "pc/dos/names.h"

#include <cstring>

namespace qx::pc {

namespace {
constexpr char kRefused[] = "\"*+,./:;<=>?[\\]|";
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
}  // namespace

bool valid_name_byte(std::uint8_t c) {
  // Bytes of 80h and up are national letters in DOS; host folders hold UTF-8 names, so a drive
  // keeps to the ASCII part and refuses them rather than write names the host cannot show.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::strchr(kRefused, c) == nullptr;
}

bool FcbName::wild() const {
  for (char c : bytes)
    if (c == '?') return true;
  return false;
}

std::string FcbName::text() const {
  std::string out;
  for (int i = 0; i < 8 && bytes[i] != ' '; ++i) out += bytes[i];
  if (bytes[8] != ' ') {
    out += '.';
    for (int i = 8; i < 11 && bytes[i] != ' '; ++i) out += bytes[i];
  }
  return out;
}

bool parse_component(std::string_view s, FcbName& out) {
  out.bytes.fill(' ');
  // A trailing dot means "no extension".
  if (!s.empty() && s.back() == '.' && s != "." && s != "..") s.remove_suffix(1);
  std::size_t dot = s.find('.');
  std::string_view name = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  // Blanks at the end of the name or the extension are the FCB form's own padding, so
  // "A.TXT " and "A   .TXT" name A.TXT; a blank inside a part is still refused.
  auto drop_padding = [](std::string_view& part) {
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  };
  drop_padding(name);
  drop_padding(ext);
  if (name.empty() || ext.find('.') != std::string_view::npos) return false;
  auto fill = [&](std::string_view part, int at, int width) {
    for (int i = 0; i < int(part.size()); ++i) {
      char c = part[i];
      if (c == '*') {
        for (int j = i; j < width; ++j) out.bytes[at + j] = '?';
        return true;
      }
      if (c != '?' && !valid_name_byte(std::uint8_t(c))) return false;
      if (i < width) out.bytes[at + i] = upper(c);
    }
    return true;
  };
  return fill(name, 0, 8) && fill(ext, 8, 3);
}

bool host_name_to_fcb(std::string_view s, FcbName& out) {
  std::size_t dot = s.find('.');
  std::string_view name = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (name.empty() || name.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  out.bytes.fill(' ');
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!valid_name_byte(std::uint8_t(name[i]))) return false;
    out.bytes[i] = upper(name[i]);
  }
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (!valid_name_byte(std::uint8_t(ext[i]))) return false;
    out.bytes[8 + i] = upper(ext[i]);
  }
  return true;
}

bool fcb_match(const FcbName& pattern, const FcbName& name) {
  for (int i = 0; i < 11; ++i)
    if (pattern.bytes[i] != '?' && pattern.bytes[i] != name.bytes[i]) return false;
  return true;
}

DeviceKind device_of(const FcbName& name) {
  struct Device {
    const char* name;
    DeviceKind kind;
  };
  static constexpr Device kDevices[] = {
      {"CON     ", DeviceKind::Con},   {"AUX     ", DeviceKind::Aux}, {"COM1    ", DeviceKind::Aux},
      {"PRN     ", DeviceKind::Prn},   {"LPT1    ", DeviceKind::Prn}, {"NUL     ", DeviceKind::Nul},
      {"CLOCK$  ", DeviceKind::Clock}, {"EMMXXXX0", DeviceKind::Emm},
  };
  for (const auto& d : kDevices)
    if (std::memcmp(d.name, name.bytes.data(), 8) == 0) return d.kind;
  return DeviceKind::None;
}

}  // namespace qx::pc
