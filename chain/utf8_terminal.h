// Whether the terminal a program draws on takes UTF-8, by the locale it
// was started in.
#pragma once

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides,
// as for every program: UTF-8 when its character set is UTF-8 (or utf8, in
// any case). None set: the C locale, so not.
bool utf8_terminal();
