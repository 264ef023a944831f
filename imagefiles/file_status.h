// What a file operation returns to the command line, which turns it into a message.
#ifndef CORVINADE_IMAGEFILES_FILE_STATUS_H
#define CORVINADE_IMAGEFILES_FILE_STATUS_H

namespace corvinade {

// The outcome of a file operation. The numbers are part of the interface: keep them.
enum class FileStatus : int {
  Ok = 0,
  CannotOpen = 1,
  BadFormat = 2,
  ModuleNotFound = 3,
  // The bytes could not be written through the view or flushed to the file.
  CannotWrite = 4,
};

}  // namespace corvinade

#endif  // CORVINADE_IMAGEFILES_FILE_STATUS_H
