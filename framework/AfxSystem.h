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

// Process set-up both front ends run first: a file-size limit then makes a
// write fail with a disk-full error instead of ending the program.
void AfxInitProcess();
