// The door's own files in the work directory it hands the extractors: they
// are no part of what an archive unpacked to, and never count against a
// cap. The door names them to tormali-unpack in this variable, separated by
// door_files_separator (which no file name holds).
#pragma once

constexpr char door_files_variable[] = "TORMALI_DOOR_FILES";
constexpr char door_files_separator = '/';
