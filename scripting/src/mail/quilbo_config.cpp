/*
 * Holds the mail settings as process-wide globals with their start values. ResetQuilboConfig
 * restores the same values (587, 13, false, empty texts), so a new setting has to be added in both
 * places.
 */
#include "mail/quilbo_config.h"

namespace norvo {

std::string SMTPHost;
int SMTPPort = 587;
std::string SMTPUsername;
std::string SMTPPassword;
std::string SMTPFromAddress;
std::string SMTPFromName;
bool SMTPForceTLS = false;
bool SMTPAllowPlainText = false;
std::string SMTPAttachmentFolder;
bool QuilboConfigFlag = false;
int QuilboConfigNumber = 13;

void ResetQuilboConfig() {
  SMTPHost.clear();
  SMTPPort = 587;
  SMTPUsername.clear();
  SMTPPassword.clear();
  SMTPFromAddress.clear();
  SMTPFromName.clear();
  SMTPForceTLS = false;
  SMTPAllowPlainText = false;
  SMTPAttachmentFolder.clear();
  QuilboConfigFlag = false;
  QuilboConfigNumber = 13;
}

}  // namespace norvo
