// What a run does with the archive's files.
#pragma once

enum class RunCommand : char {
  Extract = 'X',  // with the stored folder structure
  Test = 'T',     // decodes and checks every file without creating anything
  List = 'L',     // reads the headers only (a listing)
};
