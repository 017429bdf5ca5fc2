#pragma once
// The framework's settings: the SMTP account the script language's EMAIL( built-in sends with.
// Nothing in the system writes them; a program that sends mail sets them before its scripts run
// (scripts only read them).
#include <string>

namespace norvo {

extern std::string SMTPHost;         // empty: EMAIL( answers NOHOST and sends nothing
extern int SMTPPort;                 // 587
extern std::string SMTPUsername;
extern std::string SMTPPassword;
extern std::string SMTPFromAddress;  // the default sender address
extern std::string SMTPFromName;     // the default sender name

// True: the mail sender uses TLS as if it were asked to.
extern bool SMTPForceTLS;
// Mail goes over TLS (STARTTLS, or TLS from the first byte on port 465) with the server's
// certificate and host name verified. Plain SMTP is used only when this is True and TLS is not
// asked for; every such send is logged as a warning. False.
extern bool SMTPAllowPlainText;
// The folder mail attachments are read from; a path must resolve to a regular file inside it.
// Empty (the default): attachments are refused.
extern std::string SMTPAttachmentFolder;

// Two more settings the framework declares and nothing reads: a flag (False) and a number (13).
// It declares 26 further text settings, all empty and never read, without names; they are not
// carried here.
extern bool QuilboConfigFlag;
extern int QuilboConfigNumber;

// Puts every setting back to its value at start (at shutdown: the texts are emptied).
void ResetQuilboConfig();

}  // namespace norvo
