#pragma once
// How every message of the three programs quotes a text that came from outside: a device
// string, a line of a units file or a script, a word of the command line, what a server said.

#include <QString>

// The text as a message shows it: every character that does not print escaped as the session
// record writes control bytes (CR "\r", LF "\n", tab "\t", any other byte "\xHH": C0, DEL and the
// C1 controls 0x80..0x9F alike; beyond Latin-1 "\uHHHH"), at most the first 80 characters and
// then how long it is, in double quotes unless quotes is false. A NUL, a terminal control or a
// megabyte of text never cuts, steers or floods the message.
QString Quoted(const QString &text, bool quotes = true);
