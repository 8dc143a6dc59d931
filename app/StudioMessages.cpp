// SPDX-License-Identifier: GPL-3.0-or-later
// Studio jobs' lines about files and folders.
#include "app/StudioMessages.h"

#include <cerrno>

#include "framework/AfxDirectory.h"
#include "framework/AfxFile.h"

namespace {

// The folder part of a path; "." for a name without one.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string WriteFailureLine(const std::string& path, const std::string& reason) {
  if (reason == AfxShortReason(ENOENT)) {
    const std::string target = AfxReplacementTarget(path);
    const std::string folder = FolderOf(target);
    if (AfxGetPathKind(folder) == PathKind::missing) {
      if (target != path) return path + ": a link into a missing folder (" + target + ")";
      return path + ": the folder " + folder + " does not exist";
    }
  }
  return path + ": " + reason;
}

std::string FolderNotMadeLine(const std::string& folder, const CFileException& error) {
  const std::string& part = error.m_strFileName.empty() ? folder : error.m_strFileName;
  const std::string detail = error.m_nOsError == ENOTDIR && AfxGetPathKind(part) != PathKind::missing
                                 ? part + " is a file"
                                 : part + ": " + AfxShortReason(error.m_nOsError);
  return folder + ": cannot make this folder (" + detail + ")";
}
