// Unbuffered, exclusive file access and the framework's exceptions.
#pragma once

#include <cstdint>
#include <new>
#include <string>

// Base of the exceptions the framework raises; the program's own code raises none.
class CException {
 public:
  virtual ~CException() = default;
};

// A failed allocation. Derives from std::bad_alloc so that a failing `new`
// and an explicit refusal to allocate are reported alike.
class CMemoryException : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "out of memory"; }
};

class CFileException : public CException {
 public:
  // The causes, in the order of the framework's file-error strings.
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  CFileException(Cause cause = none, int osError = 0, std::string fileName = {})
      : m_cause(cause), m_nOsError(osError), m_strFileName(std::move(fileName)) {}

  static Cause CauseFromErrno(int error);

  // The framework's text for the cause, naming the file (or "an unnamed
  // file" when no name is known).
  std::string GetErrorMessage() const;

  Cause m_cause;
  int m_nOsError;
  std::string m_strFileName;
};

// A file opened exclusively: every open takes a non-blocking exclusive lock,
// so a file another process holds locked fails to open as a missing one does.
// Only regular files open. Reads resolve a name without regard to ASCII case
// when the exact name does not exist; writes create the exact name.
class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeCreate = 0x1000,  // with modeWrite: create, or truncate once locked
  };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();  // closes without raising

  // Reports failure by its result alone; fills *error when given.
  bool Open(const std::string& fileName, unsigned flags, CFileException* error = nullptr);

  // Returns the count that arrived (short only at the end of the file).
  // Raises CFileException on an operating-system error.
  std::uint32_t Read(void* buffer, std::uint32_t count);

  // Raises CFileException on an error or a short write (diskFull).
  void Write(const void* buffer, std::uint32_t count);

  std::uint64_t GetLength() const;  // raises CFileException
  void Close();                     // raises CFileException

  const std::string& GetFilePath() const { return m_strFileName; }
  bool IsOpen() const { return m_hFile >= 0; }

 private:
  int m_hFile = -1;
  std::string m_strFileName;
};

// The name under which `path` exists when each component is matched without
// regard to ASCII case (an exact match first; among several case-variants the
// first in byte order). Returns `path` unchanged when nothing matches.
std::string ResolvePathIgnoringCase(const std::string& path);
