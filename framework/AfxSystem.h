// What the program asks of the operating system besides files.
#pragma once

#include <string>

// The current working directory, of any length; empty when it cannot be read.
std::string AfxGetCurrentDirectory();

// The full path of the running executable; empty when unknown.
std::string AfxGetModulePath();

// The executable's file name without its directory and without its extension
// (everything from the last period on).
std::string AfxGetAppTitle();
