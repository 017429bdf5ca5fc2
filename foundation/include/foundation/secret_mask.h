#pragma once
// Passwords kept out of every text that is logged or shown. A password is masked where it
// stands, by one fixed mask whatever its length, and nothing around it is touched:
//
//   MaskSecrets("Connecting to ftp://norvo:p@ftp.example.com/")  // "...ftp://norvo:********@ftp.example.com/"
//   MaskSecrets("DRIVER={X};UID=u;PWD={a;b}}c};DBQ=y")          // "DRIVER={X};UID=u;PWD=********;DBQ=y"
//   MaskPassword(feed.FTPPassword)                             // "********", or "" when there is none
//
// Where a password stands in a text:
// - the user part of a URL ("scheme://user:password@host..."), found with libcurl's URL parser;
//   where the URL does not parse (a password holding "@", "/", "?", "#" or a space), everything
//   after the user name up to the last "@" of the line is masked (all of it when no ":" shows
//   where the user name ends). So is a URL whose host and port are followed by an "@"
//   ("https://user:12/ss@host/": port 12, or the password "12/ss");
// - the value of a connection string's Password= or PWD= pair (a braced ODBC value whole);
// - the value of a password attribute of the configuration (ftppassword="...");
// - the value of a password label where it stands as one: first on its line ("Password: ..."),
//   or as a key of JSON or a settings list ("password":"...", ...;Password: ...);
// - the argument of the FTP login command ("PASS ...") that a server or a log repeats;
// - the credentials of an Authorization header ("Authorization: Basic ...").
// Nothing else is touched: a password that happens to stand in the text as a word, or inside a
// host name or a message, stays, so that the transport's text is read as it was written. A
// partner's own text is masked besides for the passwords configured for that partner, wherever
// it repeats them (MaskPasswords).
// An empty password is left as it is: there is nothing to hide.
#include <string>
#include <string_view>
#include <vector>

namespace norvo {

// What every password is shown as.
inline constexpr std::string_view PasswordMask = "********";

// AText with every password standing in it masked (see above).
std::string MaskSecrets(std::string_view AText);

// A password field as it is shown: the mask, or "" when it is empty.
std::string MaskPassword(std::string_view APassword);

// A partner's text (an answer, a page, a reply line) with each of the passwords configured for
// that partner masked wherever the text repeats it: one of 8 characters or more wherever it
// occurs, a shorter one where it stands as a word of its own, so that a password of one or two
// characters does not blank out every word that holds them (which would also show which
// characters it is):
//
//   MaskPasswords("bad login pw=secret&u=1", {"secret"})   // "bad login pw=********&u=1"
//   MaskPasswords("HTTP/1.1 500 for 1", {"1"})             // "HTTP/1.1 500 for ********"
//
// A word is a run of letters, digits, "_", bytes above 127 and dots between them ("1.1",
// "127.0.0.1"). Empty passwords are passed over.
std::string MaskPasswords(std::string_view AText, const std::vector<std::string>& APasswords);

}  // namespace norvo
