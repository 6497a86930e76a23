// Swapping diskettes from a console.
#include "pc/console/diskette.h"

#include <algorithm>
#include <filesystem>

#include "pc/machine.h"

namespace qx::pc {

// Puts the next of a drive's diskette folders in and returns the status line for it, or a line
// saying why not when the drive is unknown or has fewer than two folders.
std::string swap_next_diskette(Machine& m, char drive) {
  std::string name = std::string("Drive ") + drive + ":";
  auto it = m.settings().drives.find(drive);
  if (it == m.settings().drives.end()) return name + " there is no such drive.";
  const auto& folders = it->second.folders;
  if (folders.size() < 2) return name + " there is no other diskette to put in.";
  swap_diskette(drive);
  std::string folder = m.dos.drive_folder(drive);
  // Looked up before the slashes are cut off, while the name can still equal its entry in the
  // list.
  auto at = std::find(folders.begin(), folders.end(), folder);
  // The status line shows code page 437: the folder's own name, in ASCII.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string label = std::filesystem::path(folder).filename().string();
  // Works byte by byte, so a two-byte UTF-8 letter shows as two question marks.
  for (char& c : label)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return name + " diskette " + std::to_string(at - folders.begin() + 1) + " of " +
         std::to_string(folders.size()) + " is in (" + label + ").";
}

}  // namespace qx::pc
