#pragma once

#include <string>
#include <string_view>

// How Windows reads the elements of a path, free of Windows calls.
namespace torvanel {

// True for the names that Windows opens as devices in any folder, with any extension and with
// blanks before it ("nul.txt", "COM1 .log").
bool isReservedDeviceName(std::string_view element);

// True when an element of `path` ("\" or "/" separators) holds a ":" (a stream or a drive) or
// is a reserved device name: Windows would not open such a path as a plain file.
bool hasStreamOrDeviceElement(std::string_view path);

// The form under which Windows finds the file that `path` names: every element without its
// trailing dots and blanks, the letters in upper case as the file system compares them (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic), "\" between the elements. Two paths with the
// same key name the same file.
std::string windowsNameKey(std::string_view path);

}  // namespace torvanel
