// The run-time error type and the texts of the error numbers.
#include <string>

#include "qx/values.h"

namespace qx {

namespace {
struct ErrorText {
  int number;
  const char* text;
};

// Searched from the top by number, so the order is free, but a repeated number would only ever
// give its first text.
constexpr ErrorText kErrorTexts[] = {
    {5, "Illegal function call"},      {6, "Overflow"},
    {7, "Out of memory"},              {9, "Subscript out of range"},
    {14, "Out of string space"},       {24, "Device timeout"},
    {25, "Device fault"},              {27, "Out of paper"},
    {52, "Bad file name or number"},   {53, "File not found"},
    {55, "File already open"},         {57, "Device I/O error"},
    {61, "Disk full"},                 {62, "Input past end of file"},
    {63, "Bad record number"},         {64, "Bad file name"},
    {68, "Device unavailable"},        {69, "Communication-buffer overflow"},
    {70, "Permission denied"},         {71, "Disk not ready"},
    {72, "Disk-media error"},          {75, "Path/File access error"},
    {76, "Path not found"},
};
}  // namespace

// A number without an entry gives an empty text, never a null pointer; the constructor below reads
// the first character unchecked and relies on that.
const char* runtime_error_text(int number) {
  for (const auto& e : kErrorTexts)
    if (e.number == number) return e.text;
  return "";
}

RuntimeError::RuntimeError(int number) : number_(number) {
  message_ = "run-time error " + std::to_string(number);
  // Number 6 gives "run-time error 6: Overflow"; one not in the table, such as 1, stays "run-time
  // error 1" with no colon.
  if (const char* text = runtime_error_text(number); *text) message_ += std::string(": ") + text;
}

}  // namespace qx
