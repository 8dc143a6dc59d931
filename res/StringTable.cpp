// SPDX-License-Identifier: GPL-3.0-or-later
// The string table. The framework's file-error texts take the file's name
// in place of %1.
#include "res/StringTable.h"

#include "res/resource.h"

namespace {

struct StringEntry {
  unsigned id;
  const char* text;
};

constexpr StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "About OLM(&A)..."},
    {IDS_NOT_SUITABLE, " is not a suitable BMP file."},
    {IDS_COMPRESSED, " is a compressed BMP file."},
    // The stereogram's path follows, on a line of its own.
    {IDS_NO_VIEWER, "No image viewer could be started.\nThe stereogram was saved as"},

    {AFX_IDS_UNNAMED_FILE, "未命名文件"},
    {AFX_IDP_FAILED_MEMORY_ALLOC, "内存不足，操作无法完成。"},
    {AFX_IDP_FAILED_TO_LAUNCH_HELP, "无法启动帮助。"},

    {AFX_IDP_FILE_NONE + 0, "访问 %1 时没有发生错误。"},
    {AFX_IDP_FILE_NONE + 1, "访问 %1 时发生了意外错误。"},
    {AFX_IDP_FILE_NONE + 2, "找不到 %1。"},
    {AFX_IDP_FILE_NONE + 3, "%1 的路径无效。"},
    {AFX_IDP_FILE_NONE + 4, "无法打开 %1：打开的文件过多。"},
    {AFX_IDP_FILE_NONE + 5, "拒绝访问 %1。"},
    {AFX_IDP_FILE_NONE + 6, "%1 的文件句柄无效。"},
    {AFX_IDP_FILE_NONE + 7, "无法删除 %1：它是当前目录。"},
    {AFX_IDP_FILE_NONE + 8, "无法创建 %1：目录已满。"},
    {AFX_IDP_FILE_NONE + 9, "在 %1 中定位失败。"},
    {AFX_IDP_FILE_NONE + 10, "访问 %1 时发生硬件输入/输出错误。"},
    {AFX_IDP_FILE_NONE + 11, "访问 %1 时发生共享冲突。"},
    {AFX_IDP_FILE_NONE + 12, "访问 %1 时发生锁定冲突。"},
    {AFX_IDP_FILE_NONE + 13, "访问 %1 时磁盘已满。"},
    {AFX_IDP_FILE_NONE + 14, "访问 %1 时超出了文件末尾。"},
};

}  // namespace

const char* FindResourceString(unsigned id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return nullptr;
}
